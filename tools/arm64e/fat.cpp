// fat.cpp — the fat file of the slices: the layout lipo writes, so that two runs over the same
// slices give the same bytes.
#include <set>
#include <string>
#include <utility>

#include "arm64e.h"

namespace fernloop::arm64e {
namespace {

using namespace check;
using namespace check::macho;

constexpr std::uint32_t kAlignShift = 14;
constexpr std::uint64_t kAlign = std::uint64_t(1) << kAlignShift;
constexpr std::uint64_t kFatArchSize = 20;

void putBe32(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = std::uint8_t(v >> (24 - 8 * i));
}

Refused refused(std::size_t slice, const std::string& why) {
  Refused r(why);
  r.slice = int(slice);
  return r;
}

}  // namespace

std::vector<std::uint8_t> makeFat(const std::vector<Bytes>& slices) {
  if (slices.empty()) throw Refused("a fat file needs at least one slice");
  std::vector<std::uint64_t> offsets;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::uint64_t end = 8 + kFatArchSize * slices.size();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    Bytes s = slices[i];
    if (isFat(s)) throw refused(i, "a fat file, not a thin slice");
    if (s.size() < 32 || le32(s, 0) != MH_MAGIC_64) throw refused(i, "not a 64-bit little-endian Mach-O");
    std::uint32_t cputype = le32(s, 4), cpusubtype = le32(s, 8);
    if (!seen.insert({cputype, cpusubtype & ~CPU_SUBTYPE_MASK}).second)
      throw refused(i, "a second slice for " + cpuName(cputype, cpusubtype));
    std::uint64_t offset = (end + kAlign - 1) / kAlign * kAlign;
    end = offset + s.size();
    if (end > 0xffffffffu) throw refused(i, "the slices do not fit in the 4 GiB a FAT_MAGIC header addresses");
    offsets.push_back(offset);
  }
  std::vector<std::uint8_t> out(end, 0);
  putBe32(out, 0, FAT_MAGIC);
  putBe32(out, 4, std::uint32_t(slices.size()));
  for (std::size_t i = 0; i < slices.size(); ++i) {
    std::uint64_t a = 8 + kFatArchSize * i;
    putBe32(out, a, le32(slices[i], 4));
    putBe32(out, a + 4, le32(slices[i], 8));
    putBe32(out, a + 8, std::uint32_t(offsets[i]));
    putBe32(out, a + 12, std::uint32_t(slices[i].size()));
    putBe32(out, a + 16, kAlignShift);
    std::copy(slices[i].begin(), slices[i].end(), out.begin() + std::ptrdiff_t(offsets[i]));
  }
  return out;
}

}  // namespace fernloop::arm64e
