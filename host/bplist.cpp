// bplist.cpp — binary property lists ("bplist00"), read and written here rather than by
// libplist: strings keep every code unit (NUL included, which libplist cuts at), and a hostile
// file (deep nesting, a graph of shared references that expands without end, offsets out of
// range) is refused while it is read, in time and memory linear in the file.
#include "bplist.h"

#include <cmath>
#include <cstring>
#include <map>

namespace plist {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}

  StrongId read() {
    const size_t n = b_.size();
    if (n < 8 + 32 || b_.compare(0, 8, "bplist00") != 0) return nullptr;
    const unsigned char* t = bytes() + n - 32;
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = be(t + 8, 8);
    uint64_t top = be(t + 16, 8);
    table_ = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || top >= count_) return nullptr;
    if (table_ < 8 || table_ > n - 32 || count_ > (n - 32 - table_) / offsetSize_) return nullptr;
    // Each object read once per reference: a file of N objects materialises at most this many,
    // which real files (whose writers share equal strings) stay far below.
    budget_ = count_ * 8 + 4096;
    return object(top, 0);
  }

 private:
  static constexpr int kMaxDepth = 512;

  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(b_.data()); }
  static uint64_t be(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  bool has(uint64_t at, uint64_t n) const { return at <= table_ && n <= table_ - at; }

  // The offset of object `ref`, or 0 when it is out of range.
  uint64_t offsetOf(uint64_t ref) const {
    if (ref >= count_) return 0;
    uint64_t off = be(bytes() + table_ + ref * offsetSize_, offsetSize_);
    return off >= 8 && off < table_ ? off : 0;
  }

  // The count of a container or string: the low nibble, or an integer object after it.
  bool length(uint64_t& at, unsigned nibble, uint64_t& out) const {
    if (nibble != 0xF) {
      out = nibble;
      return true;
    }
    if (!has(at, 1)) return false;
    unsigned char m = bytes()[at++];
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
    size_t w = size_t(1) << (m & 0x0F);
    if (!has(at, w)) return false;
    out = be(bytes() + at, w);
    at += w;
    return true;
  }

  StrongId object(uint64_t ref, int depth) {
    if (depth > kMaxDepth || budget_ == 0) return nullptr;
    --budget_;
    uint64_t at = offsetOf(ref);
    if (!at) return nullptr;
    unsigned char marker = bytes()[at++];
    unsigned hi = marker >> 4, lo = marker & 0x0F;
    switch (hi) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return NSNumber::withBool(marker == 0x09);
        return nullptr;
      case 0x1: {
        if (lo > 4) return nullptr;
        size_t w = size_t(1) << lo;
        if (!has(at, w)) return nullptr;
        // Eight bytes are signed; sixteen hold a 64-bit value in their low half.
        uint64_t v = w == 16 ? be(bytes() + at + 8, 8) : be(bytes() + at, w);
        return NSNumber::withInteger(static_cast<long long>(v));
      }
      case 0x2: {
        if (lo != 2 && lo != 3) return nullptr;
        size_t w = size_t(1) << lo;
        if (!has(at, w)) return nullptr;
        uint64_t v = be(bytes() + at, w);
        double d;
        if (w == 4) {
          uint32_t u = uint32_t(v);
          float f;
          std::memcpy(&f, &u, 4);
          d = f;
        } else {
          std::memcpy(&d, &v, 8);
        }
        return NSNumber::withDouble(d);
      }
      case 0x3: {
        if (marker != 0x33 || !has(at, 8)) return nullptr;
        uint64_t v = be(bytes() + at, 8);
        auto date = makeInstance<NSDate>();
        std::memcpy(&date->secondsSince2001, &v, 8);
        return date;
      }
      case 0x4: {
        uint64_t n;
        if (!length(at, lo, n) || !has(at, n)) return nullptr;
        auto data = makeInstance<NSData>();
        data->bytes.assign(bytes() + at, bytes() + at + n);
        return data;
      }
      case 0x5: {  // ASCII
        uint64_t n;
        if (!length(at, lo, n) || !has(at, n)) return nullptr;
        std::u16string units;
        units.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) units.push_back(char16_t(bytes()[at + i]));
        return NSString::withUnits(std::move(units));
      }
      case 0x6: {  // UTF-16, big-endian, as code units
        uint64_t n;
        if (!length(at, lo, n) || n > table_ / 2 || !has(at, n * 2)) return nullptr;
        std::u16string units;
        units.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) units.push_back(char16_t(be(bytes() + at + 2 * i, 2)));
        return NSString::withUnits(std::move(units));
      }
      case 0xA: {
        uint64_t n;
        if (!length(at, lo, n) || n > table_ / refSize_ || !has(at, n * refSize_)) return nullptr;
        std::vector<StrongId> items;
        for (uint64_t i = 0; i < n; ++i) {
          StrongId item = object(be(bytes() + at + i * refSize_, refSize_), depth + 1);
          if (!item) return nullptr;
          items.push_back(std::move(item));
        }
        return NSArray::withObjects(std::move(items));
      }
      case 0xD: {
        uint64_t n;
        if (!length(at, lo, n) || n > table_ / (2 * refSize_) || !has(at, 2 * n * refSize_)) return nullptr;
        auto dict = makeInstance<NSDictionary>();
        // Keys by their code units, so a key given twice keeps its last value in linear time.
        std::map<std::u16string, size_t> index;
        for (uint64_t i = 0; i < n; ++i) {
          auto key = ref_cast<NSString>(object(be(bytes() + at + i * refSize_, refSize_), depth + 1));
          StrongId value = key ? object(be(bytes() + at + (n + i) * refSize_, refSize_), depth + 1) : nullptr;
          if (!value) return nullptr;
          auto [it, fresh] = index.emplace(key->units, dict->entries.size());
          if (fresh)
            dict->entries.emplace_back(std::move(key), std::move(value));
          else
            dict->entries[it->second].second = std::move(value);
        }
        return dict;
      }
      default:
        return nullptr;  // UIDs, sets and anything newer are not property-list values here
    }
  }

  const std::string& b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0, budget_ = 0;
};

// Flattens a tree of objects, each one written once, in the order it is met.
class Writer {
 public:
  bool add(id obj, int depth) {
    if (!obj || depth > 512) return false;
    size_t self = objects_.size();
    objects_.emplace_back();
    std::string out;
    if (auto* s = obj_cast<NSString>(obj)) {
      bool ascii = true;
      for (char16_t c : s->units) ascii = ascii && c < 0x80;
      head(out, ascii ? 0x5 : 0x6, s->units.size());
      for (char16_t c : s->units) {
        if (!ascii) out.push_back(char(c >> 8));
        out.push_back(char(c & 0xFF));
      }
    } else if (auto* n = obj_cast<NSNumber>(obj)) {
      if (n->kind == NSNumber::Kind::Boolean) {
        out.push_back(n->integer ? '\x09' : '\x08');
      } else if (n->kind == NSNumber::Kind::Integer) {
        out.push_back('\x13');
        bigEndian(out, uint64_t(n->integer), 8);
      } else {
        uint64_t v;
        std::memcpy(&v, &n->real, 8);
        out.push_back('\x23');
        bigEndian(out, v, 8);
      }
    } else if (auto* d = obj_cast<NSData>(obj)) {
      head(out, 0x4, d->bytes.size());
      out.append(d->bytes.begin(), d->bytes.end());
    } else if (auto* d = obj_cast<NSDate>(obj)) {
      uint64_t v;
      std::memcpy(&v, &d->secondsSince2001, 8);
      out.push_back('\x33');
      bigEndian(out, v, 8);
    } else if (auto* a = obj_cast<NSArray>(obj)) {
      std::vector<size_t> refs;
      for (auto& item : a->items()) {
        refs.push_back(objects_.size());
        if (!add(item.get(), depth + 1)) return false;
      }
      head(out, 0xA, refs.size());
      for (size_t r : refs) bigEndian(out, r, kRefSize);
    } else if (auto* d = obj_cast<NSDictionary>(obj)) {
      std::vector<size_t> keys, values;
      for (auto& [k, v] : d->entries) {
        keys.push_back(objects_.size());
        if (!add(k.get(), depth + 1)) return false;
        values.push_back(objects_.size());
        if (!add(v.get(), depth + 1)) return false;
      }
      head(out, 0xD, keys.size());
      for (size_t r : keys) bigEndian(out, r, kRefSize);
      for (size_t r : values) bigEndian(out, r, kRefSize);
    } else {
      return false;
    }
    objects_[self] = std::move(out);
    return true;
  }

  std::string finish() const {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& o : objects_) {
      offsets.push_back(out.size());
      out += o;
    }
    uint64_t table = out.size();
    for (uint64_t off : offsets) bigEndian(out, off, 8);
    out.append(6, '\0');
    out.push_back(char(8));         // offset size
    out.push_back(char(kRefSize));  // reference size
    bigEndian(out, objects_.size(), 8);
    bigEndian(out, 0, 8);  // the top object
    bigEndian(out, table, 8);
    return out;
  }

 private:
  static constexpr size_t kRefSize = 4;
  static void bigEndian(std::string& out, uint64_t v, size_t n) {
    for (size_t i = n; i-- > 0;) out.push_back(char((v >> (8 * i)) & 0xFF));
  }
  static void head(std::string& out, unsigned kind, uint64_t n) {
    if (n < 15) {
      out.push_back(char((kind << 4) | unsigned(n)));
      return;
    }
    out.push_back(char((kind << 4) | 0xF));
    out.push_back('\x13');
    bigEndian(out, n, 8);
  }
  std::vector<std::string> objects_;
};

}  // namespace

StrongId readBinary(const std::string& bytes) { return Reader(bytes).read(); }

std::string writeBinaryList(id root) {
  Writer w;
  return w.add(root, 0) ? w.finish() : "";
}

}  // namespace plist
