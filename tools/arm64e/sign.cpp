// sign.cpp — a new ad-hoc signature in the place of the old one. Only the page hashes depend on
// the bytes; everything else is laid out as before, so the file's layout and load commands stay.
#include <algorithm>
#include <cstring>
#include <string>

#include "arm64e.h"
#include "sha256.h"
#include "signature.h"

namespace fernloop::arm64e {
namespace {

using namespace check;

void putBe32(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = std::uint8_t(v >> (24 - 8 * i));
}
void putBe64(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = std::uint8_t(v >> (56 - 8 * i));
}

}  // namespace

void resign(std::vector<std::uint8_t>& image, const macho::Image& parsed) {
  if (parsed.codeSignatures.size() != 1) throw Refused("has no single LC_CODE_SIGNATURE to replace");
  const macho::Range sig = parsed.codeSignatures.front();
  const macho::Segment* text = parsed.segment("__TEXT");
  if (!text) throw Refused("has no __TEXT segment for the signature's executable segment");
  Bytes bytes(image.data(), image.size());
  auto refuse = [&](const std::string& why) { return Refused("code signature at " + hex(sig.offset) + ": " + why); };

  std::uint32_t superLength = 0, cdOffset = 0, cdLength = 0, flags = 0, identOffset = 0, hashOffset = 0;
  std::uint64_t execFlags = 0;
  std::string identifier;
  try {
    Bytes blob = sub(bytes, sig.offset, sig.size, "code signature");
    if (be32(blob, 0) != cs::MAGIC_EMBEDDED_SIGNATURE) throw refuse("no embedded-signature SuperBlob");
    superLength = be32(blob, 4);
    if (superLength > blob.size()) throw refuse("the SuperBlob overruns LC_CODE_SIGNATURE");
    // An ad-hoc signature is one CodeDirectory; other blobs (requirements, entitlements, a CMS
    // signature) would need a signer of their own.
    if (be32(blob, 8) != 1 || be32(blob, 12) != cs::SLOT_CODEDIRECTORY)
      throw refuse("holds " + std::to_string(be32(blob, 8)) + " blobs, not one CodeDirectory");
    cdOffset = be32(blob, 16);
    if (cdOffset < 20 || !fits(blob.subspan(0, superLength), cdOffset, cs::CD_HEADER_20400))
      throw refuse("the CodeDirectory lies outside the SuperBlob");
    Bytes cd = blob.subspan(cdOffset, superLength - cdOffset);
    if (be32(cd, 0) != cs::MAGIC_CODEDIRECTORY) throw refuse("no CodeDirectory magic");
    cdLength = be32(cd, 4);
    if (cdLength < cs::CD_HEADER_20400 || cdLength > cd.size()) throw refuse("the CodeDirectory's length does not fit");
    cd = cd.subspan(0, cdLength);
    if (be32(cd, cs::CD_VERSION) < cs::SUPPORTS_EXECSEG) throw refuse("CodeDirectory older than version 0x20400");
    flags = be32(cd, cs::CD_FLAGS);
    identOffset = be32(cd, cs::CD_IDENT_OFFSET);
    hashOffset = be32(cd, cs::CD_HASH_OFFSET);
    execFlags = be64(cd, cs::CD_EXEC_SEG_FLAGS);
    if (identOffset < cs::CD_HEADER_20400 || identOffset >= cdLength) throw refuse("the identifier lies outside the CodeDirectory");
    identifier = std::string(cstring(cd, identOffset, cdLength));
    if (identOffset + identifier.size() + 1 > hashOffset) throw refuse("the identifier overlaps the hash slots");
    if (be32(cd, cs::CD_N_SPECIAL_SLOTS) != 0) throw refuse("special slots, which an ad-hoc signature of one blob has none of");
  } catch (const Malformed& m) {
    throw refuse(m.what());
  }
  const std::uint64_t pages = (sig.offset + cs::PAGE_SIZE - 1) / cs::PAGE_SIZE;
  if (sig.offset > 0xffffffffu || hashOffset + pages * 32 > cdLength)
    throw refuse("no room for " + std::to_string(pages) + " SHA-256 page hashes");

  std::fill(image.begin() + std::ptrdiff_t(sig.offset), image.begin() + std::ptrdiff_t(sig.offset + sig.size), 0);
  const std::uint64_t s = sig.offset, c = s + cdOffset;
  putBe32(image, s, cs::MAGIC_EMBEDDED_SIGNATURE);
  putBe32(image, s + 4, superLength);
  putBe32(image, s + 8, 1);
  putBe32(image, s + 12, cs::SLOT_CODEDIRECTORY);
  putBe32(image, s + 16, cdOffset);
  putBe32(image, c, cs::MAGIC_CODEDIRECTORY);
  putBe32(image, c + 4, cdLength);
  putBe32(image, c + cs::CD_VERSION, cs::SUPPORTS_EXECSEG);
  putBe32(image, c + cs::CD_FLAGS, flags);
  putBe32(image, c + cs::CD_HASH_OFFSET, hashOffset);
  putBe32(image, c + cs::CD_IDENT_OFFSET, identOffset);
  putBe32(image, c + cs::CD_N_CODE_SLOTS, std::uint32_t(pages));
  putBe32(image, c + cs::CD_CODE_LIMIT, std::uint32_t(sig.offset));
  image[c + cs::CD_HASH_SIZE] = 32;
  image[c + cs::CD_HASH_TYPE] = cs::HASHTYPE_SHA256;
  image[c + cs::CD_PAGE_SIZE] = 12;
  putBe64(image, c + cs::CD_EXEC_SEG_BASE, text->fileoff);
  putBe64(image, c + cs::CD_EXEC_SEG_LIMIT, text->filesize);
  putBe64(image, c + cs::CD_EXEC_SEG_FLAGS, execFlags);
  std::memcpy(image.data() + c + identOffset, identifier.data(), identifier.size());
  for (std::uint64_t i = 0; i < pages; ++i) {
    std::uint64_t start = i * cs::PAGE_SIZE, len = std::min<std::uint64_t>(cs::PAGE_SIZE, sig.offset - start);
    Digest d = sha256({image.data() + start, len});
    std::memcpy(image.data() + c + hashOffset + 32 * i, d.data(), d.size());
  }
}

}  // namespace fernloop::arm64e
