// tar.cpp — 512-byte tar headers: octal (or GNU base-256) numbers, checksums, long-name records.
#include "tar.h"

#include <map>

namespace fernloop::check {
namespace {

// Walks a tar archive held in memory and returns its members in archive order. For each header
// readTar verifies the checksum, decodes the size and steps over the padded data. Records that
// only describe the next member (types L, K and x) are held in longName, longLink and pax until
// that member uses them and they are cleared. The helpers decode fixed-width header fields and pax
// records, and throw Malformed on bad numbers.
constexpr std::uint64_t kBlock = 512;

// Stops at a NUL or at the full width, since a name that fills its field has no terminator.
std::string field(Bytes h, std::size_t off, std::size_t len) {
  std::string s;
  for (std::size_t i = off; i < off + len && h[i]; ++i) s += char(h[i]);
  return s;
}

std::uint64_t number(Bytes h, std::size_t off, std::size_t len, const char* what) {
  if (h[off] & 0x80) {  // GNU base-256, big-endian, first byte's top bit the marker
    std::uint64_t v = h[off] & 0x3f;
    for (std::size_t i = off + 1; i < off + len; ++i) {
      // Tested before the shift, which would push the top byte out of the 64 bits.
      if (v >> 56) throw Malformed(std::string("tar ") + what + " too large");
      v = v << 8 | h[i];
    }
    return v;
  }
  // Octal text: "0000644" gives 6 * 64 + 4 * 8 + 4 = 420. A field of blanks or NULs gives 0.
  std::uint64_t v = 0;
  std::size_t i = off;
  while (i < off + len && h[i] == ' ') ++i;
  for (; i < off + len && h[i] >= '0' && h[i] <= '7'; ++i) {
    // Multiplying by 8 moves the value up three bits, so one with a top bit set is refused before
    // it can wrap.
    if (v >> 60) throw Malformed(std::string("tar ") + what + " too large");
    v = v * 8 + (h[i] - '0');
  }
  for (; i < off + len; ++i)
    if (h[i] != 0 && h[i] != ' ') throw Malformed(std::string("tar ") + what + " field is not octal");
  return v;
}

// "./usr/lib/" becomes "usr/lib", and both "." and "./" become the empty root path. A leading "/"
// in front of a name stays.
std::string normalise(std::string p) {
  while (p.rfind("./", 0) == 0) p.erase(0, 2);
  if (p == ".") p.clear();
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

// pax extended header records: "LEN key=value\n", LEN counting the whole record.
std::map<std::string, std::string> paxRecords(Bytes d) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < d.size()) {
    std::size_t len = 0, j = i;
    while (j < d.size() && d[j] >= '0' && d[j] <= '9') len = len * 10 + (d[j++] - '0');
    // LEN includes its own digits, the blank and the newline: "12 path=abc\n" is 2 + 1 + 8 + 1 =
    // 12 bytes. The test against j - i refuses a length that ends within its own digits, which
    // would make the size below wrap.
    if (j >= d.size() || d[j] != ' ' || len <= j - i || i + len > d.size() || d[i + len - 1] != '\n')
      throw Malformed("malformed pax record");
    std::string rec(reinterpret_cast<const char*>(d.data()) + j + 1, i + len - 1 - (j + 1));
    // The first '=' splits the record, so a value may contain more of them.
    std::size_t eq = rec.find('=');
    if (eq == std::string::npos) throw Malformed("pax record without '='");
    out[rec.substr(0, eq)] = rec.substr(eq + 1);
    i += len;
  }
  return out;
}

std::uint64_t paxNumber(const std::string& v) {
  // 18 decimal digits fit in 64 bits, so stoull cannot go out of range.
  if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
    throw Malformed("pax number \"" + v + "\" is not a decimal number");
  return std::stoull(v);
}

}  // namespace

std::vector<TarEntry> readTar(Bytes a) {
  std::vector<TarEntry> out;
  std::string longName, longLink;
  std::map<std::string, std::string> pax;
  std::uint64_t off = 0;
  for (;;) {
    if (!fits(a, off, kBlock)) throw Malformed("tar archive ends without its end-of-archive blocks");
    Bytes h = a.subspan(off, kBlock);
    bool zero = true;
    for (std::uint8_t b : h) zero = zero && b == 0;
    // One all-zero block ends the walk; what follows it is not read.
    if (zero) break;
    std::uint64_t sum = 0;
    // The sum is taken as if the checksum field, bytes 148 to 155, held blanks.
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    if (sum != number(h, 148, 8, "checksum")) throw Malformed("tar header at " + hex(off) + " has a bad checksum");
    std::uint64_t size = number(h, 124, 12, "size");
    // Old headers mark a regular file with NUL instead of '0'.
    char type = h[156] ? char(h[156]) : '0';
    off += kBlock;
    if (!fits(a, off, size)) throw Malformed("tar member at " + hex(off - kBlock) + " overruns the archive");
    Bytes data = a.subspan(off, size);
    // Data is padded to whole blocks: a size of 513 advances by 1024, a size of 0 by nothing.
    off += (size + kBlock - 1) / kBlock * kBlock;

    if (type == 'L' || type == 'K') {  // GNU long name / long link target for the next member
      std::string s(reinterpret_cast<const char*>(data.data()), data.size());
      s = s.substr(0, s.find('\0'));
      (type == 'L' ? longName : longLink) = s;
      continue;
    }
    if (type == 'x') {
      pax = paxRecords(data);
      continue;
    }
    if (type == 'g') continue;

    TarEntry e;
    std::string name = field(h, 0, 100);
    std::string magic = field(h, 257, 6);
    // GNU archives put a blank after "ustar" where POSIX has a NUL, so they do not match here and
    // their bytes at 345 are not taken for a prefix.
    if (magic == "ustar") {  // POSIX ustar: a prefix to join in front of the name
      std::string prefix = field(h, 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // A GNU long name wins over a pax path, and that over the header's 100-byte field. The link
    // target below follows the same order.
    e.path = normalise(!longName.empty() ? longName : pax.count("path") ? pax["path"] : name);
    e.linkTarget = !longLink.empty() ? longLink : pax.count("linkpath") ? pax["linkpath"] : field(h, 157, 100);
    e.type = type == '7' ? '0' : type;
    e.mode = std::uint32_t(number(h, 100, 8, "mode"));
    e.uid = pax.count("uid") ? paxNumber(pax["uid"]) : number(h, 108, 8, "uid");
    e.gid = pax.count("gid") ? paxNumber(pax["gid"]) : number(h, 116, 8, "gid");
    e.uname = pax.count("uname") ? pax["uname"] : field(h, 265, 32);
    e.gname = pax.count("gname") ? pax["gname"] : field(h, 297, 32);
    if (e.type == '0') e.data = data;
    out.push_back(std::move(e));
    // The overrides belong to one member; left in place they would rename the next.
    longName.clear();
    longLink.clear();
    pax.clear();
  }
  return out;
}

}  // namespace fernloop::check
