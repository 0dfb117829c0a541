// property_list.cpp — the value model, the binary format read and written, and XML read over
// libxml2's tree and written. Written here rather than through libplist, which keeps strings as
// C strings (no NUL, no lone surrogate), integers as 64 bits and dates between 1901 and 2038.
#include "devicekit/property_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "devicekit/libxml.h"
#include "devicekit/property_list_bounds.h"
#include "devicekit/sys.h"
#include "devicekit/unicode.h"

namespace propertylist {

// ---- values -------------------------------------------------------------------------------------

Value Value::ofString(std::u16string units) {
  Value v;
  v.type = Type::String;
  v.string = std::move(units);
  return v;
}
Value Value::ofUtf8(std::string_view s) { return ofString(unicode::utf16(s)); }
Value Value::ofInteger(__int128 n) {
  Value v;
  v.type = Type::Integer;
  v.integer = n;
  return v;
}
Value Value::ofReal(double d) {
  Value v;
  v.type = Type::Real;
  v.real = d;
  return v;
}
Value Value::ofBoolean(bool b) {
  Value v;
  v.type = Type::Boolean;
  v.boolean = b;
  return v;
}
Value Value::ofDate(double s) {
  Value v;
  v.type = Type::Date;
  v.real = s;
  return v;
}
Value Value::ofData(std::string bytes) {
  Value v;
  v.type = Type::Data;
  v.data = std::move(bytes);
  return v;
}
Value Value::array() {
  Value v;
  v.type = Type::Array;
  return v;
}
Value Value::dictionary() { return Value(); }

const Value* Value::find(std::u16string_view key) const {
  if (type != Type::Dictionary) return nullptr;
  for (auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

void Value::set(std::u16string key, Value v) {
  if (type != Type::Dictionary) return;
  remove(key);
  members.push_back(Member{std::move(key), std::move(v)});
}

const Value* Value::find(std::string_view utf8Key) const { return find(unicode::utf16(utf8Key)); }

std::string Value::text() const { return type == Type::String ? unicode::utf8(string) : std::string(); }

bool Value::remove(std::u16string_view key) {
  for (auto it = members.begin(); it != members.end(); ++it)
    if (it->key == key) {
      members.erase(it);
      return true;
    }
  return false;
}

bool Value::operator==(const Value& o) const {
  if (type != o.type) return false;
  switch (type) {
    case Type::String: return string == o.string;
    case Type::Integer: return integer == o.integer;
    case Type::Real: return single == o.single && std::memcmp(&real, &o.real, sizeof real) == 0;
    case Type::Date: return std::memcmp(&real, &o.real, sizeof real) == 0;
    case Type::Boolean: return boolean == o.boolean;
    case Type::Data: return data == o.data;
    case Type::Array: return elements == o.elements;
    case Type::Dictionary:
      if (members.size() != o.members.size()) return false;
      for (size_t i = 0; i < members.size(); ++i)
        if (members[i].key != o.members[i].key || !(members[i].value == o.members[i].value)) return false;
      return true;
  }
  return false;
}

// ---- the binary format --------------------------------------------------------------------------
//
// "bplist00", the objects, a table of each object's offset, and a trailer of 32 bytes: six unused
// bytes, the size of an offset, the size of a reference, the number of objects, the top object's
// reference and the table's offset (these three of eight bytes each). A marker byte opens each
// object: its high nibble the type, its low nibble a size or a count (0xF: an integer object
// follows with the count).

namespace {

uint64_t be(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void putBe(std::string& out, uint64_t v, unsigned n) {
  for (int i = int(n) - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

unsigned bytesFor(uint64_t v) {
  unsigned n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) n *= 2;
  return n;
}

// The fewest bytes of an offset or a reference: any width from one to eight is allowed there.
unsigned narrowest(uint64_t v) {
  unsigned n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

void putCount(std::string& out, unsigned type, uint64_t n) {
  if (n < 15) {
    out.push_back(char(type << 4 | n));
    return;
  }
  out.push_back(char(type << 4 | 0xF));
  unsigned w = bytesFor(n);
  out.push_back(char(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
  putBe(out, n, w);
}

uint64_t objectsOf(const Value& v) {
  uint64_t n = 1;
  for (auto& e : v.elements) n += objectsOf(e);
  for (auto& m : v.members) n += 1 + objectsOf(m.value);
  return n;
}

class Writer {
 public:
  explicit Writer(uint64_t count) : refSize_(narrowest(count - 1)) { objects_.reserve(size_t(count)); }

  uint64_t add(const Value& v) {
    uint64_t me = objects_.size();
    objects_.emplace_back();
    std::string b;
    switch (v.type) {
      case Value::Type::Boolean: b.push_back(v.boolean ? '\x09' : '\x08'); break;
      case Value::Type::Integer: integer(b, v.integer); break;
      case Value::Type::Real:
        if (v.single) {
          float f = float(v.real);
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          b.push_back('\x22');
          putBe(b, bits, 4);
        } else {
          b.push_back('\x23');
          putBe(b, bitsOf(v.real), 8);
        }
        break;
      case Value::Type::Date:
        b.push_back('\x33');
        putBe(b, bitsOf(v.real), 8);
        break;
      case Value::Type::Data:
        putCount(b, 0x4, v.data.size());
        b += v.data;
        break;
      case Value::Type::String: string(b, v.string); break;
      case Value::Type::Array: {
        std::vector<uint64_t> refs;
        refs.reserve(v.elements.size());
        for (auto& e : v.elements) refs.push_back(add(e));
        putCount(b, 0xA, refs.size());
        for (uint64_t r : refs) putBe(b, r, refSize_);
        break;
      }
      case Value::Type::Dictionary: {
        std::vector<uint64_t> keys, values;
        keys.reserve(v.members.size());
        values.reserve(v.members.size());
        for (auto& m : v.members) {
          keys.push_back(objects_.size());
          objects_.emplace_back();
          string(objects_.back(), m.key);
        }
        for (auto& m : v.members) values.push_back(add(m.value));
        putCount(b, 0xD, keys.size());
        for (uint64_t r : keys) putBe(b, r, refSize_);
        for (uint64_t r : values) putBe(b, r, refSize_);
        break;
      }
    }
    objects_[size_t(me)] = std::move(b);
    return me;
  }

  std::string finish() {
    std::string out = "bplist00";
    uint64_t size = out.size();
    for (auto& o : objects_) size += o.size();
    out.reserve(size_t(size) + objects_.size() * 8 + 32);
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (auto& o : objects_) {
      offsets.push_back(out.size());
      out += o;
      std::string().swap(o);
    }
    uint64_t table = out.size();
    unsigned offsetSize = narrowest(table);
    for (uint64_t off : offsets) putBe(out, off, offsetSize);
    out.append(6, '\0');
    out.push_back(char(offsetSize));
    out.push_back(char(refSize_));
    putBe(out, offsets.size(), 8);
    putBe(out, 0, 8);
    putBe(out, table, 8);
    return out;
  }

 private:
  static uint64_t bitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits;
  }
  // Unsigned in one, two or four bytes; eight bytes are signed; sixteen for what needs them.
  static void integer(std::string& b, __int128 n) {
    if (n >= 0 && n <= __int128(UINT32_MAX)) {
      unsigned w = bytesFor(uint64_t(n));
      b.push_back(char(0x10 | (w == 1 ? 0 : w == 2 ? 1 : 2)));
      putBe(b, uint64_t(n), w);
    } else if (n >= __int128(INT64_MIN) && n <= __int128(INT64_MAX)) {
      b.push_back('\x13');
      putBe(b, uint64_t(int64_t(n)), 8);
    } else {
      unsigned __int128 u = static_cast<unsigned __int128>(n);
      b.push_back('\x14');
      putBe(b, uint64_t(u >> 64), 8);
      putBe(b, uint64_t(u), 8);
    }
  }
  static void string(std::string& b, const std::u16string& s) {
    bool ascii = true;
    for (char16_t c : s) ascii = ascii && c < 0x80;
    putCount(b, ascii ? 0x5 : 0x6, s.size());
    for (char16_t c : s) ascii ? b.push_back(char(c)) : putBe(b, c, 2);
  }

  unsigned refSize_;
  std::vector<std::string> objects_;
};

// Reads a list that BinaryShape has passed; it checks again what it relies on all
// the same. Shared references are followed as often as they appear: the shape's budget bounds
// how often, and kMaxPayload how many bytes of strings and data they may copy.
class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}

  std::optional<Value> top() {
    const unsigned char* t = at(b_.size() - 32);
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = be(t + 8, 8);
    table_ = be(t + 24, 8);
    return object(be(t + 16, 8), 0);
  }

 private:
  static constexpr uint64_t kMaxPayload = 4 * uint64_t(sys::kMaxFileSize);

  const unsigned char* at(uint64_t off) const { return reinterpret_cast<const unsigned char*>(b_.data()) + off; }
  bool has(uint64_t off, uint64_t n) const { return off <= table_ && n <= table_ - off; }
  uint64_t ref(uint64_t off, uint64_t i) const { return be(at(off + i * refSize_), refSize_); }

  bool length(uint64_t& off, unsigned nibble, uint64_t& out) const {
    if (nibble != 0xF) {
      out = nibble;
      return true;
    }
    if (!has(off, 1)) return false;
    unsigned char m = *at(off++);
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
    size_t w = size_t(1) << (m & 0x0F);
    if (!has(off, w)) return false;
    out = be(at(off), w);
    off += w;
    return true;
  }

  bool spend(uint64_t n) {
    if (n > kMaxPayload - payload_) return false;
    payload_ += n;
    return true;
  }

  std::optional<Value> object(uint64_t r, int depth) {
    if (r >= count_ || depth > kMaxDepth) return std::nullopt;
    uint64_t off = be(at(table_ + r * offsetSize_), offsetSize_);
    if (off < 8 || off >= table_) return std::nullopt;
    unsigned char marker = *at(off++);
    unsigned hi = marker >> 4, lo = marker & 0x0F;
    uint64_t n = 0;
    switch (hi) {
      case 0x0:
        if (marker != 0x08 && marker != 0x09) return std::nullopt;
        return Value::ofBoolean(marker == 0x09);
      case 0x1: {
        if (lo > 4 || !has(off, uint64_t(1) << lo)) return std::nullopt;
        if (lo < 3) return Value::ofInteger(__int128(be(at(off), size_t(1) << lo)));
        if (lo == 3) return Value::ofInteger(__int128(int64_t(be(at(off), 8))));
        unsigned __int128 u = (static_cast<unsigned __int128>(be(at(off), 8)) << 64) | be(at(off + 8), 8);
        return Value::ofInteger(static_cast<__int128>(u));
      }
      case 0x2: {
        if ((lo != 2 && lo != 3) || !has(off, uint64_t(1) << lo)) return std::nullopt;
        Value v = Value::ofReal(0);
        if (lo == 2) {
          uint32_t bits = uint32_t(be(at(off), 4));
          float f;
          std::memcpy(&f, &bits, 4);
          v.real = f;
          v.single = true;
        } else {
          uint64_t bits = be(at(off), 8);
          std::memcpy(&v.real, &bits, 8);
        }
        return v;
      }
      case 0x3: {
        if (marker != 0x33 || !has(off, 8)) return std::nullopt;
        uint64_t bits = be(at(off), 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return Value::ofDate(d);
      }
      case 0x4:
        if (!length(off, lo, n) || !has(off, n) || !spend(n)) return std::nullopt;
        return Value::ofData(b_.substr(size_t(off), size_t(n)));
      case 0x5:
      case 0x6: return string(off, hi, lo);
      case 0xA: {
        if (!length(off, lo, n) || n > table_ / refSize_ || !has(off, n * refSize_)) return std::nullopt;
        Value v = Value::array();
        v.elements.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) {
          auto e = object(ref(off, i), depth + 1);
          if (!e) return std::nullopt;
          v.elements.push_back(std::move(*e));
        }
        return v;
      }
      case 0xD: {
        if (!length(off, lo, n) || n > table_ / (2 * refSize_) || !has(off, 2 * n * refSize_)) return std::nullopt;
        Value v = Value::dictionary();
        v.members.reserve(size_t(n));
        // A key written twice keeps its first place and its last value, as a dictionary built
        // from the file would hold it.
        std::unordered_map<std::u16string, size_t> seen;
        for (uint64_t i = 0; i < n; ++i) {
          auto k = key(ref(off, i));
          auto e = k ? object(ref(off, n + i), depth + 1) : std::nullopt;
          if (!e) return std::nullopt;
          auto [it, fresh] = seen.emplace(k->string, v.members.size());
          if (fresh) v.members.push_back(Member{std::move(k->string), std::move(*e)});
          else v.members[it->second].value = std::move(*e);
        }
        return v;
      }
      default: return std::nullopt;  // UIDs, sets and anything newer are no values of a domain
    }
  }

  std::optional<Value> key(uint64_t r) {
    if (r >= count_) return std::nullopt;
    uint64_t off = be(at(table_ + r * offsetSize_), offsetSize_);
    if (off < 8 || off >= table_) return std::nullopt;
    unsigned char marker = *at(off++);
    if (marker >> 4 != 0x5 && marker >> 4 != 0x6) return std::nullopt;
    return string(off, marker >> 4, marker & 0x0F);
  }

  std::optional<Value> string(uint64_t off, unsigned hi, unsigned lo) {
    uint64_t n = 0;
    uint64_t unit = hi == 0x6 ? 2 : 1;
    if (!length(off, lo, n) || n > table_ / unit || !has(off, n * unit) || !spend(n * unit)) return std::nullopt;
    std::u16string s;
    s.resize(size_t(n));
    const unsigned char* p = at(off);
    for (uint64_t i = 0; i < n; ++i) s[size_t(i)] = unit == 1 ? char16_t(p[i]) : char16_t(p[2 * i] << 8 | p[2 * i + 1]);
    return Value::ofString(std::move(s));
  }

  const std::string& b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0, payload_ = 0;
};

// ---- XML ------------------------------------------------------------------------------------

// An XML property list read here, over libxml2's tree, rather than through libplist, which
// keeps dates as 32-bit times (1901 to 2038) and integers past 2^63 as negative ones.
std::string textOf(xmlNodePtr n) {
  const auto& xml = devicekit::libxml::functions();
  xmlChar* c = xml.nodeContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  (*xml.free)(c);
  return s;
}

bool named(xmlNodePtr n, const char* name) { return std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0; }

xmlNodePtr nextElement(xmlNodePtr n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

std::optional<__int128> integerOf(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i == s.size()) return std::nullopt;
  // A number past what 128 bits hold is read as the nearest they do, as a value past 64 bits is
  // read as the nearest of Foundation's: the domain is kept, and so are its other keys.
  unsigned __int128 n = 0;
  const unsigned __int128 limit = (unsigned __int128)1 << 127;  // |INT128_MIN|
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    n = n > (limit - unsigned(s[i] - '0')) / 10 ? limit : n * 10 + unsigned(s[i] - '0');
  }
  if (!negative && n == limit) n = limit - 1;
  return negative ? -(__int128)(n - 1) - 1 : (__int128)n;
}

// Days from 1970-01-01 to the date, any year (Howard Hinnant's days_from_civil).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" as seconds since 2001-01-01.
std::optional<double> dateOf(const std::string& s) {
  long long y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
  int used = 0;
  if (std::sscanf(s.c_str(), "%lld-%2u-%2uT%2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &se, &used) != 6) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  double fraction = 0;
  size_t at = size_t(used);
  if (at < s.size() && s[at] == '.') {
    size_t end = at + 1;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end == at + 1) return std::nullopt;
    fraction = std::strtod(s.substr(at, end - at).c_str(), nullptr);
    at = end;
  }
  if (s.substr(at) != "Z") return std::nullopt;
  long long days = daysFromCivil(y, mo, d) - daysFromCivil(2001, 1, 1);
  return double(days) * 86400.0 + double(h * 3600 + mi * 60 + se) + fraction;
}

std::optional<std::string> base64Of(const std::string& s) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : s) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) {
      if (c == '=' || std::isspace(c)) continue;
      return std::nullopt;
    }
    buffer = (buffer << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::optional<Value> fromXml(xmlNodePtr n) {
  if (named(n, "string")) return Value::ofUtf8(textOf(n));
  if (named(n, "true") || named(n, "false")) return Value::ofBoolean(named(n, "true"));
  if (named(n, "integer")) {
    auto i = integerOf(textOf(n));
    return i ? std::optional<Value>(Value::ofInteger(*i)) : std::nullopt;
  }
  if (named(n, "real")) {
    std::string t = textOf(n);
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    if (t.empty() || (end && *end && !std::isspace(static_cast<unsigned char>(*end)))) return std::nullopt;
    return Value::ofReal(d);
  }
  if (named(n, "date")) {
    auto d = dateOf(textOf(n));
    return d ? std::optional<Value>(Value::ofDate(*d)) : std::nullopt;
  }
  if (named(n, "data")) {
    auto b = base64Of(textOf(n));
    return b ? std::optional<Value>(Value::ofData(std::move(*b))) : std::nullopt;
  }
  if (named(n, "array")) {
    Value v = Value::array();
    for (xmlNodePtr e = nextElement(n->children); e; e = nextElement(e->next)) {
      auto x = fromXml(e);
      if (!x) return std::nullopt;
      v.elements.push_back(std::move(*x));
    }
    return v;
  }
  if (named(n, "dict")) {
    Value v = Value::dictionary();
    // Keys looked up by hash: a list of 100,000 keys is read in a moment, not in 10^10 steps.
    std::unordered_map<std::u16string, size_t> seen;
    for (xmlNodePtr k = nextElement(n->children); k; k = nextElement(k->next)) {
      xmlNodePtr e = nextElement(k->next);
      if (!named(k, "key") || !e) return std::nullopt;
      auto x = fromXml(e);
      if (!x) return std::nullopt;
      // A key given twice keeps its first place and takes its last value.
      std::u16string key = unicode::utf16(textOf(k));
      auto [it, fresh] = seen.emplace(key, v.members.size());
      if (fresh) v.members.push_back(Member{std::move(key), std::move(*x)});
      else v.members[it->second].value = std::move(*x);
      k = e;
    }
    return v;
  }
  return std::nullopt;
}

std::optional<Value> readXml(const std::string& bytes) {
  // Checked and parsed once: the document the check accepted is the one read.
  xmlDocPtr doc = acceptableXmlDocument(bytes);
  if (!doc) return std::nullopt;
  std::optional<Value> out;
  const auto& xml = devicekit::libxml::functions();
  xmlNodePtr root = xml.rootElement(doc);
  xmlNodePtr top = root ? nextElement(root->children) : nullptr;
  if (top && !nextElement(top->next)) out = fromXml(top);
  xml.freeDoc(doc);
  return out;
}

}  // namespace

std::optional<Value> read(const std::string& bytes) {
  if (bytes.compare(0, 6, "bplist") == 0) {
    if (!BinaryShape(bytes).check()) return std::nullopt;
    return Reader(bytes).top();
  }
  return readXml(bytes);
}

std::string binary(const Value& v) {
  Writer w(objectsOf(v));
  w.add(v);
  return w.finish();
}

// ---- the XML writer -----------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 as a civil date (Howard Hinnant's civil_from_days).
void civilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = (long long)yoe + era * 400 + (*m <= 2);
}

std::string dateText(double seconds) {
  // Past what a day count holds, a date is written as the nearest one that does.
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, -1e15, 1e15);
  double whole = std::floor(seconds);
  long long s = (long long)whole;
  long long days = (s >= 0 ? s / 86400 : -((-s + 86399) / 86400));
  long long inDay = s - days * 86400;
  long long y;
  unsigned m, d;
  civilFromDays(days + daysFromCivil(2001, 1, 1), &y, &m, &d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d, inDay / 3600, inDay / 60 % 60, inDay % 60);
  std::string out = buf;
  if (double fraction = seconds - whole; fraction > 0) {
    std::snprintf(buf, sizeof buf, "%.6f", fraction);
    std::string f = buf + 1;  // ".xxxxxx"
    while (f.size() > 2 && f.back() == '0') f.pop_back();
    if (f != ".0" && f != ".") out += f;
  }
  return out + "Z";
}

std::string integerText(__int128 n) {
  if (n == 0) return "0";
  bool negative = n < 0;
  unsigned __int128 u = negative ? -(unsigned __int128)n : (unsigned __int128)n;
  std::string digits;
  for (; u; u /= 10) digits.push_back(char('0' + int(u % 10)));
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
  return std::string(buf, size_t(end - buf));
}

// The text of a string or key as XML character data: the markup characters escaped, a carriage
// return as a reference (a reader takes a written one for a line feed), and what XML 1.0 cannot
// hold at all replaced.
std::string escaped(std::u16string_view units) {
  std::string out;
  for (char32_t c : unicode::codePoints(units)) {
    bool forbidden = unicode::isSurrogate(c) || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
    if (forbidden) c = 0xFFFD;
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') out += "&#13;";
    else unicode::appendUtf8(out, c);
  }
  return out;
}

void writeXml(std::string& out, const Value& v, int depth) {
  std::string indent(size_t(depth), '\t');
  out += indent;
  switch (v.type) {
    case Value::Type::String: out += "<string>" + escaped(v.string) + "</string>\n"; return;
    case Value::Type::Integer: out += "<integer>" + integerText(v.integer) + "</integer>\n"; return;
    case Value::Type::Real: out += "<real>" + realText(v.single ? double(float(v.real)) : v.real) + "</real>\n"; return;
    case Value::Type::Boolean: out += v.boolean ? "<true/>\n" : "<false/>\n"; return;
    case Value::Type::Date: out += "<date>" + dateText(v.real) + "</date>\n"; return;
    case Value::Type::Data: out += "<data>" + base64(v.data) + "</data>\n"; return;
    case Value::Type::Array:
      if (v.elements.empty()) {
        out += "<array/>\n";
        return;
      }
      out += "<array>\n";
      for (const Value& e : v.elements) writeXml(out, e, depth + 1);
      out += indent + "</array>\n";
      return;
    case Value::Type::Dictionary:
      if (v.members.empty()) {
        out += "<dict/>\n";
        return;
      }
      out += "<dict>\n";
      for (const Member& m : v.members) {
        out += indent + "\t<key>" + escaped(m.key) + "</key>\n";
        writeXml(out, m.value, depth + 1);
      }
      out += indent + "</dict>\n";
      return;
  }
}

}  // namespace

std::string xml(const Value& v) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  writeXml(out, v, 0);
  return out + "</plist>\n";
}

std::string base64(const std::string& bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

}  // namespace propertylist
