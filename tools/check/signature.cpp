// signature.cpp — the embedded signature of a Mach-O image, checked as the kernel reads it: the
// signature covers the file up to its own start, a page at a time.
#include "signature.h"

#include <algorithm>
#include <map>

#include "sha256.h"

namespace fernloop::check {
namespace {

// Checks the code signature inside a Mach-O image and writes what it finds to a Report, returning
// nothing. checkCodeSignature goes from the load command's range to the SuperBlob, sorts its blobs
// into a map by slot type, decodes the CodeDirectory found there and then hashes the signed pages.
// A wrong property is recorded with report.fail and checking goes on, while a structure that
// cannot be read further throws Malformed, which the handler at the end turns into one
// "code-signature" failure. The flag hashOk carries the outcome of the earlier checks to the page
// loop.
std::string slotName(std::uint32_t type) {
  switch (type) {
    case cs::SLOT_CODEDIRECTORY: return "CodeDirectory";
    case cs::SLOT_REQUIREMENTS: return "requirements";
    case cs::SLOT_ENTITLEMENTS: return "entitlements";
    case cs::SLOT_DER_ENTITLEMENTS: return "DER entitlements";
    case cs::SLOT_SIGNATURE: return "CMS signature";
    default: return "slot " + hex(type);
  }
}

// The whole word is printed in hex first, so bits without a name here still show. 0x20002 gives
// its hex form followed by " adhoc linker-signed".
std::string flagNames(std::uint32_t flags) {
  std::string s = hex(flags);
  if (flags & cs::FLAG_ADHOC) s += " adhoc";
  if (flags & cs::FLAG_LINKER_SIGNED) s += " linker-signed";
  return s;
}

}  // namespace

void checkCodeSignature(const macho::Image& img, Report& report) {
  if (img.codeSignatures.empty()) {
    report.fail("code-signature", "no LC_CODE_SIGNATURE: iOS loads no unsigned library");
    return;
  }
  // Extra signature commands are a failure, but the first one is still checked in full.
  if (img.codeSignatures.size() > 1) report.fail("code-signature", "more than one LC_CODE_SIGNATURE");
  const macho::Range sig = img.codeSignatures.front();
  const macho::Segment* linkedit = img.segment("__LINKEDIT");
  // A missing __LINKEDIT ends up in this failure too. Checking continues because the blob is found
  // by file offset, not through the segment.
  if (!linkedit || sig.offset < linkedit->fileoff || sig.offset + sig.size > linkedit->fileoff + linkedit->filesize)
    report.fail("code-signature", "the signature (" + hex(sig.offset) + ", " + std::to_string(sig.size) +
                                      " bytes) is not inside __LINKEDIT");

  try {
    Bytes blob = sub(img.bytes, sig.offset, sig.size, "code signature");
    std::uint32_t magic = be32(blob, 0), length = be32(blob, 4), count = be32(blob, 8);
    if (magic != cs::MAGIC_EMBEDDED_SIGNATURE)
      throw Malformed("SuperBlob magic is " + hex(magic) + ", not " + hex(cs::MAGIC_EMBEDDED_SIGNATURE));
    // 12 bytes is the SuperBlob header: magic, length and count. A length below the size in the
    // load command is accepted, which leaves room for padding.
    if (length < 12 || length > blob.size())
      throw Malformed("SuperBlob length " + std::to_string(length) + " does not fit in LC_CODE_SIGNATURE's " +
                      std::to_string(blob.size()) + " bytes");
    // From here offsets are bounded by the declared length, so an entry cannot reach into the
    // padding behind it.
    Bytes super = blob.subspan(0, length);
    // Dividing the room left, instead of multiplying count, keeps a huge count from wrapping 32
    // bits. A length of 36 leaves room for (36 - 12) / 8 = 3 entries. This also keeps 12 + 8 *
    // count within length in the loop.
    if (count > (length - 12) / 8) throw Malformed("SuperBlob index of " + std::to_string(count) + " entries overruns it");

    std::map<std::uint32_t, Bytes> blobs;
    std::string seen;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t type = be32(super, 12 + 8 * i), off = be32(super, 16 + 8 * i);
      // A blob may not overlap the index, and its first 8 bytes must be there before its own
      // length can be read.
      if (off < 12 + 8 * count || !fits(super, off, 8))
        throw Malformed("SuperBlob entry " + slotName(type) + " at " + std::to_string(off) + " lies outside it");
      // A blob's length includes its 8-byte header of magic and length, hence the lower bound of 8
      // below.
      std::uint32_t len = be32(super, off + 4);
      if (len < 8 || !fits(super, off, len))
        throw Malformed("blob " + slotName(type) + " (" + std::to_string(len) + " bytes at " + std::to_string(off) +
                        ") overruns the SuperBlob");
      // emplace keeps the first blob of a type and reports the second through its bool, so a
      // duplicate slot is an error and no copy is silently preferred.
      if (!blobs.emplace(type, super.subspan(off, len)).second) throw Malformed("two blobs of type " + slotName(type));
      seen += (seen.empty() ? "" : ", ") + slotName(type);
    }
    auto found = blobs.find(cs::SLOT_CODEDIRECTORY);
    if (found == blobs.end()) throw Malformed("the SuperBlob holds no CodeDirectory (it holds: " + seen + ")");
    Bytes cd = found->second;
    if (be32(cd, 0) != cs::MAGIC_CODEDIRECTORY)
      throw Malformed("CodeDirectory magic is " + hex(be32(cd, 0)) + ", not " + hex(cs::MAGIC_CODEDIRECTORY));
    if (blobs.count(cs::SLOT_ALTERNATE_CODEDIRECTORIES))
      report.note("alternate CodeDirectories are present and not checked");

    std::uint32_t version = be32(cd, cs::CD_VERSION), flags = be32(cd, cs::CD_FLAGS);
    std::uint32_t hashOffset = be32(cd, cs::CD_HASH_OFFSET), identOffset = be32(cd, cs::CD_IDENT_OFFSET);
    std::uint32_t nSpecial = be32(cd, cs::CD_N_SPECIAL_SLOTS), nCode = be32(cd, cs::CD_N_CODE_SLOTS);
    std::uint32_t codeLimit = be32(cd, cs::CD_CODE_LIMIT);
    std::uint8_t hashSize = u8(cd, cs::CD_HASH_SIZE), hashType = u8(cd, cs::CD_HASH_TYPE);
    std::uint8_t pageShift = u8(cd, cs::CD_PAGE_SIZE);

    // Stays "?" in the note below when the identifier offset is out of range or the string has no
    // terminator.
    std::string ident = "?";
    if (identOffset >= cd.size()) {
      report.fail("cd-identifier", "identifier offset " + std::to_string(identOffset) + " lies outside the CodeDirectory");
    } else {
      // The inner handler keeps a bad identifier from ending the whole check; the outer one would
      // skip the page hashes.
      try {
        ident = std::string(cstring(cd, identOffset, cd.size()));
        if (ident.empty()) report.fail("cd-identifier", "the CodeDirectory identifier is empty");
      } catch (const Malformed&) {
        report.fail("cd-identifier", "the CodeDirectory identifier has no terminator");
      }
    }
    report.note("CodeDirectory version " + hex(version) + ", flags " + flagNames(flags) + ", identifier \"" + ident +
                "\", hash type " + std::to_string(hashType) + " size " + std::to_string(hashSize) + ", page size 2^" +
                std::to_string(pageShift) + ", " + std::to_string(nCode) + " code slots, " + std::to_string(nSpecial) +
                " special slots, codeLimit " + hex(codeLimit) + "; blobs: " + seen);

    if (version < cs::SUPPORTS_EXECSEG)
      report.fail("cd-version", "CodeDirectory version " + hex(version) + " is below " + hex(cs::SUPPORTS_EXECSEG));
    // The executable segment fields sit at offsets 64 and 72, so a version that promises them
    // needs the full 88-byte header. Older versions are not held to this and skip that check
    // below.
    if (version >= cs::SUPPORTS_EXECSEG && cd.size() < cs::CD_HEADER_20400)
      throw Malformed("CodeDirectory of version " + hex(version) + " is only " + std::to_string(cd.size()) + " bytes");
    // Cleared when comparing pages would mean nothing: the loop below assumes SHA-256, 4096-byte
    // pages, a codeLimit at the signature's start and one slot per page. A new check that breaks
    // one of these must clear it too.
    bool hashOk = true;
    if (hashType != cs::HASHTYPE_SHA256 || hashSize != 32) {
      report.fail("cd-hash-type", "hash type " + std::to_string(hashType) + " of " + std::to_string(hashSize) +
                                      " bytes, not SHA-256 (type 2, 32 bytes)");
      hashOk = false;
    }
    if (pageShift != 12) {
      report.fail("cd-page-size", "page size 2^" + std::to_string(pageShift) + ", not 4096");
      hashOk = false;
    }
    // The page loop slices the file at codeLimit with no bounds test of its own and relies on this
    // equality.
    if (codeLimit != sig.offset) {
      report.fail("cd-code-limit", "codeLimit " + hex(codeLimit) + " is not the signed range, which ends where the "
                                   "signature starts (" + hex(sig.offset) + ")");
      hashOk = false;
    }
    if (version >= 0x20300 && be64(cd, cs::CD_CODE_LIMIT_64) != 0)
      report.fail("cd-code-limit", "codeLimit64 is set (" + hex(be64(cd, cs::CD_CODE_LIMIT_64)) + ") for a file under 4 GiB");
    // Rounds up to whole pages, in 64 bits so that the addition cannot wrap. A codeLimit of 20481
    // gives 24576 / 4096 = 6 pages.
    std::uint64_t pages = (std::uint64_t(codeLimit) + cs::PAGE_SIZE - 1) / cs::PAGE_SIZE;
    if (nCode != pages) {
      report.fail("cd-code-limit", std::to_string(nCode) + " code slots for a codeLimit of " + std::to_string(pages) + " pages");
      hashOk = false;
    }
    // Special slots lie in front of hashOffset and code slots start at it. Two special slots of 32
    // bytes need a hashOffset of at least 64.
    if (hashSize == 0 || std::uint64_t(nSpecial) * hashSize > hashOffset ||
        !fits(cd, hashOffset, std::uint64_t(nCode) * hashSize))
      throw Malformed("hash slots (offset " + std::to_string(hashOffset) + ", " + std::to_string(nSpecial) + " special, " +
                      std::to_string(nCode) + " code) do not fit in the CodeDirectory");

    if (version >= cs::SUPPORTS_EXECSEG) {
      const macho::Segment* text = img.segment("__TEXT");
      std::uint64_t base = be64(cd, cs::CD_EXEC_SEG_BASE), limit = be64(cd, cs::CD_EXEC_SEG_LIMIT);
      // The limit is compared as a size, not as an end offset. An image without __TEXT skips the
      // comparison.
      if (text && (base != text->fileoff || limit != text->filesize))
        report.fail("cd-exec-segment", "executable segment " + hex(base) + "+" + hex(limit) + " is not __TEXT (" +
                                           hex(text->fileoff) + "+" + hex(text->filesize) + ")");
    }

    if (hashOk) {
      Bytes signedRange = img.bytes.subspan(0, codeLimit);
      std::vector<std::uint64_t> bad;
      for (std::uint64_t i = 0; i < nCode; ++i) {
        std::uint64_t start = i * cs::PAGE_SIZE;
        // The last page is hashed at its real length, without padding: with a codeLimit of 20481,
        // page 5 starts at 20480 and is one byte long.
        Digest d = sha256(signedRange.subspan(start, std::min<std::uint64_t>(cs::PAGE_SIZE, codeLimit - start)));
        // Slot i starts at hashOffset + i * hashSize; the bounds test before the loop keeps these
        // iterators inside the CodeDirectory.
        if (!std::equal(d.begin(), d.end(), cd.begin() + hashOffset + i * hashSize)) bad.push_back(i);
      }
      // One line per wrong page, up to a handful: a truncated or re-linked file is one fault.
      for (std::size_t k = 0; k < bad.size() && k < 4; ++k)
        report.fail("cd-page-hash", "page " + std::to_string(bad[k]) + " (file offset " + hex(bad[k] * cs::PAGE_SIZE) +
                                        ") does not match its SHA-256 hash");
      // Ten wrong pages give four lines above and "6 more" here.
      if (bad.size() > 4)
        report.fail("cd-page-hash", std::to_string(bad.size() - 4) + " more pages of " + std::to_string(nCode) + " do not match");
      if (bad.empty()) report.note("all " + std::to_string(nCode) + " page hashes match (SHA-256 of each 4096-byte page up to " + hex(codeLimit) + ")");
    }
  } catch (const Malformed& e) {
    // Failures and notes recorded before the throw stay in the report.
    report.fail("code-signature", std::string("malformed signature: ") + e.what());
  }
}

}  // namespace fernloop::check
