// slice.cpp — the arm64e slice: plain arm64 code in an arm64e container. The code needs no change
// (arm64e runs arm64 instructions, and the slice signs no pointer); what dyld reads differently is
// the header's subtype and the fixup chains' format.
#include <string>

#include "arm64e.h"
#include "chained.h"

namespace fernloop::arm64e {
namespace {

using namespace check;
using namespace check::macho;

constexpr std::uint32_t kArm64eSubtype = CPU_SUBTYPE_ARM64E | 0x80000000;  // CPU_SUBTYPE_PTRAUTH_ABI, version 0

std::string at(std::uint64_t fileOffset) { return " (file offset " + hex(fileOffset) + ")"; }

void putLe16(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint16_t v) {
  b[off] = std::uint8_t(v);
  b[off + 1] = std::uint8_t(v >> 8);
}
void putLe32(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = std::uint8_t(v >> (8 * i));
}
void putLe64(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = std::uint8_t(v >> (8 * i));
}

Image parseInput(Bytes in) {
  if (isFat(in)) throw Refused("a fat file, not a thin arm64 dylib");
  Image img;
  try {
    img = parseImage(in);
  } catch (const Malformed& m) {
    throw Refused(std::string("not a readable 64-bit Mach-O: ") + m.what());
  }
  if (img.cputype != CPU_TYPE_ARM64)
    throw Refused("cputype " + hex(img.cputype) + " (" + cpuName(img.cputype, img.cpusubtype) + ") is not arm64");
  if ((img.cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E)
    throw Refused("already arm64e (cpusubtype " + hex(img.cpusubtype) + ")" + at(8));
  if (img.cpusubtype != CPU_SUBTYPE_ARM64_ALL)
    throw Refused("cpusubtype " + hex(img.cpusubtype) + " is not CPU_SUBTYPE_ARM64_ALL" + at(8));
  if (img.filetype != MH_DYLIB) throw Refused("filetype " + std::to_string(img.filetype) + " is not MH_DYLIB" + at(12));
  if (!img.dyldInfo.empty())
    throw Refused("has " + loadCommandName(img.dyldInfo.front().cmd) +
                  " (classic dyld info), which an arm64e slice must not: link with -fixup_chains");
  if (img.chainedFixups.empty()) throw Refused("has no LC_DYLD_CHAINED_FIXUPS: link with -fixup_chains");
  if (img.codeSignatures.size() != 1)
    throw Refused(img.codeSignatures.empty() ? "has no LC_CODE_SIGNATURE: link with -adhoc_codesign"
                                             : "has more than one LC_CODE_SIGNATURE");
  return img;
}

}  // namespace

std::vector<std::uint8_t> makeSlice(Bytes in) {
  Image img = parseInput(in);
  chained::Fixups fixups;
  std::uint64_t base = 0;
  try {
    fixups = chained::readFixups(img);
    base = chained::imageBase(img);
  } catch (const Malformed& m) {
    throw Refused(std::string("unreadable chained fixups: ") + m.what());
  }
  for (std::size_t i = 0; i < fixups.imports.size(); ++i)
    if (!fixups.imports[i].nameInPool)
      throw Refused("unreadable chained fixups: import " + std::to_string(i) + " names string " +
                    std::to_string(fixups.imports[i].nameOffset) + ", which does not lie in the symbol pool");
  for (const chained::SegmentStarts& s : fixups.starts)
    if (s.pointerFormat != chained::PTR_64)
      throw Refused(img.segments[s.segment].name + "'s chains are in " + chained::formatName(s.pointerFormat) +
                    ", not DYLD_CHAINED_PTR_64" + at(s.fileOffset + chained::STARTS_POINTER_FORMAT));

  // dyld takes the format's ordinal width as the limit of the import count, not of the ordinals used.
  const std::uint16_t format = fixups.imports.size() >= chained::maxOrdinal(chained::PTR_ARM64E)
                                   ? chained::PTR_ARM64E_USERLAND24
                                   : chained::PTR_ARM64E;
  std::vector<std::uint8_t> out(in.begin(), in.end());
  // Each entry is checked before the walk follows its next, so an odd next is reported as such
  // rather than as whatever the misaligned bytes it reaches decode to.
  auto convert = [&](const chained::Fixup& x) {
    const Segment& seg = img.segments[x.segment];
    std::string where = seg.name + "+" + hex(x.vmOffset + base - seg.vmaddr) + at(x.fileOffset);
    // arm64e chains count in 8-byte strides: a pointer at a 4-byte boundary has no encoding, and
    // moving it would move the data the code reads.
    if (x.vmOffset % 8) throw Refused("misaligned pointer: the chain entry at " + where + " is not 8-byte aligned");
    if (x.entry.next % 2)
      throw Refused("misaligned pointer: the chain entry at " + where + " has next " + std::to_string(x.entry.next) +
                    " (4-byte strides), which reaches a pointer that is not 8-byte aligned");
    chained::Entry e = x.entry;
    e.next /= 2;
    if (e.kind == chained::Kind::Bind && e.ordinal >= fixups.imports.size())
      throw Refused("the bind at " + where + " names import " + std::to_string(e.ordinal) + " of " +
                    std::to_string(fixups.imports.size()));
    if (e.kind == chained::Kind::Rebase && format == chained::PTR_ARM64E_USERLAND24) {
      if (e.target < base) throw Refused("the rebase at " + where + " targets " + hex(e.target) + ", below the image");
      e.target -= base;  // this format's plain rebases hold vm offsets
    }
    try {
      putLe64(out, x.fileOffset, chained::encode(format, e));
    } catch (const Malformed& m) {
      throw Refused(std::string("the ") + chained::kindName(e.kind) + " at " + where + " cannot be written in " +
                    chained::formatName(format) + ": " + m.what());
    }
  };
  try {
    chained::walkChains(img, fixups, convert);
  } catch (const Malformed& m) {
    throw Refused(std::string("unreadable chained fixups: ") + m.what());
  }
  for (const chained::SegmentStarts& s : fixups.starts) putLe16(out, s.fileOffset + chained::STARTS_POINTER_FORMAT, format);
  putLe32(out, 8, kArm64eSubtype);
  resign(out, img);
  return out;
}

}  // namespace fernloop::arm64e
