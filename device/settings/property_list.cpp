// property_list.cpp — property lists through GNUstep's NSPropertyListSerialization, behind the
// checks that keep its reader to what the device reads, and a dictionary of ordered keys for
// its writer.
#include "property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "objc_values.h"
#include "utf8_text.h"

// What travels through the sends below beyond what the interface and objc_values.h encode.
template <>
struct Encoding<const unsigned short*> {
  static constexpr const char* value = "r^S";
};
template <>
struct Encoding<NSUInteger*> {
  static constexpr const char* value = "^Q";
};

// GCC's runtime, for the one class made here with instance variables of its own.
extern "C" {
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
unsigned char class_addIvar(Class cls, const char* name, size_t size, unsigned char log2Alignment, const char* types);
void object_setIvar(id obj, Ivar ivar, id value);
}

namespace settings {

namespace {

constexpr int kMaxDepth = 512;
// NSPropertyListFormat
constexpr NSUInteger kXMLFormat = 100, kBinaryFormat = 200;

Class named(const char* name) { return objc_getClass(name); }

// ---- XML ------------------------------------------------------------------------------------

// Whether the XML nests its arrays and dictionaries no deeper than kMaxDepth. GNUstep's XML
// reader recurses once per level, and runs out of stack long before a file of a few hundred
// kilobytes runs out of levels.
bool shallowEnough(std::string_view xml) {
  int depth = 0;
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    auto opens = [&](std::string_view tag) { return xml.substr(at + 1, tag.size()) == tag; };
    if (opens("array") || opens("dict")) {
      size_t end = xml.find('>', at);
      if (end == std::string_view::npos) return false;
      if (xml[end - 1] != '/' && ++depth > kMaxDepth) return false;
    } else if (opens("/array") || opens("/dict")) {
      --depth;
    }
  }
  return true;
}

// GNUstep reads a text as XML only when it opens with the XML declaration; the device reads a
// property list without one as well (after a byte-order mark or white space too), so that one
// is given the declaration.
std::string withDeclaration(const std::string& xml) {
  size_t at = xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < xml.size() && (xml[at] == ' ' || xml[at] == '\t' || xml[at] == '\r' || xml[at] == '\n')) ++at;
  if (xml.compare(at, 5, "<?xml") == 0) return xml.substr(at);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml.substr(at);
}

// The keys of the XML's top dictionary in the order of the text. GNUstep's dictionaries keep
// none, so libplist, which the device reads XML with elsewhere, reads the text once more for
// its order alone; the caller has checked its depth.
std::vector<StrongId> xmlKeyOrder(const std::string& xml) {
  std::vector<StrongId> keys;
  plist_t root = nullptr;
  if (xml.size() <= UINT32_MAX) plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
  if (!root) return keys;
  plist_dict_iter it = nullptr;
  if (plist_get_node_type(root) == PLIST_DICT) plist_dict_new_iter(root, &it);
  while (it) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    if (key) {
      if (Ref<NSString> k = device::str(key)) keys.push_back(StrongId(k));
      std::free(key);
    }
    if (!value) break;
  }
  std::free(it);
  plist_free(root);
  return keys;
}

// ---- binary lists -----------------------------------------------------------------------------

// A binary list checked as the device's reader checks one, without making its objects: the
// trailer, every offset and reference in range, the types of a property list (dictionary keys
// are strings), nesting at most kMaxDepth, and at most a budget of objects reached (one for each
// reference followed, so that shared references cannot multiply without end). GNUstep's reader
// follows references as deep and as often as the file says: a deep file takes its stack and a
// reference bomb its time.
class BinaryShape {
 public:
  explicit BinaryShape(const std::string& b) : b_(b) {}

  // Whether the list passes; `keys` (if given) receives the keys of a top dictionary.
  bool check(std::vector<StrongId>* keys) {
    const size_t n = b_.size();
    if (n < 8 + 32 || b_.compare(0, 8, "bplist00") != 0) return false;
    const unsigned char* t = bytes() + n - 32;
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = be(t + 8, 8);
    uint64_t top = be(t + 16, 8);
    table_ = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || top >= count_) return false;
    if (table_ < 8 || table_ > n - 32 || count_ > (n - 32 - table_) / offsetSize_) return false;
    budget_ = count_ * 8 + 4096;
    if (!object(top, 0)) return false;
    if (keys) topKeys(top, *keys);
    return true;
  }

  // The list that check() passed with its offsets as GNUstep's reader can read them, or "" when
  // they are so already (or cannot be). That reader knows offsets of at most four bytes: when
  // every object lies within the file's first 4 GiB, a wider table is written again at four
  // bytes an offset.
  std::string narrowedOffsets() const {
    if (offsetSize_ <= 4 || table_ > UINT32_MAX) return "";
    std::string out = b_.substr(0, size_t(table_));
    for (uint64_t r = 0; r < count_; ++r) {
      uint64_t off = be(bytes() + table_ + r * offsetSize_, offsetSize_);
      for (int i = 3; i >= 0; --i) out.push_back(char((off >> (8 * i)) & 0xFF));
    }
    std::string trailer = b_.substr(b_.size() - 32);
    trailer[6] = 4;
    return out + trailer;
  }

 private:
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(b_.data()); }
  static uint64_t be(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  bool has(uint64_t at, uint64_t n) const { return at <= table_ && n <= table_ - at; }
  uint64_t ref(uint64_t at, uint64_t i) const { return be(bytes() + at + i * refSize_, refSize_); }

  // The offset of object `r`; 0 when it is out of range.
  uint64_t offsetOf(uint64_t r) const {
    if (r >= count_) return 0;
    uint64_t off = be(bytes() + table_ + r * offsetSize_, offsetSize_);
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

  bool object(uint64_t r, int depth, bool mustBeString = false) {
    if (depth > kMaxDepth || budget_ == 0) return false;
    --budget_;
    uint64_t at = offsetOf(r);
    if (!at) return false;
    unsigned char marker = bytes()[at++];
    unsigned hi = marker >> 4, lo = marker & 0x0F;
    if (mustBeString && hi != 0x5 && hi != 0x6) return false;
    uint64_t n = 0;
    switch (hi) {
      case 0x0: return marker == 0x08 || marker == 0x09;
      case 0x1: return lo <= 4 && has(at, uint64_t(1) << lo);
      case 0x2: return (lo == 2 || lo == 3) && has(at, uint64_t(1) << lo);
      case 0x3: return marker == 0x33 && has(at, 8);
      case 0x4:
      case 0x5: return length(at, lo, n) && has(at, n);
      case 0x6: return length(at, lo, n) && n <= table_ / 2 && has(at, n * 2);
      case 0xA:
        if (!length(at, lo, n) || n > table_ / refSize_ || !has(at, n * refSize_)) return false;
        for (uint64_t i = 0; i < n; ++i)
          if (!object(ref(at, i), depth + 1)) return false;
        return true;
      case 0xD:
        if (!length(at, lo, n) || n > table_ / (2 * refSize_) || !has(at, 2 * n * refSize_)) return false;
        for (uint64_t i = 0; i < n; ++i)
          if (!object(ref(at, i), depth + 1, true) || !object(ref(at, n + i), depth + 1)) return false;
        return true;
      default: return false;  // UIDs, sets and anything newer are not property-list values here
    }
  }

  // The keys of the top object, when it is a dictionary; check() has passed it.
  void topKeys(uint64_t top, std::vector<StrongId>& keys) const {
    uint64_t at = offsetOf(top), n = 0;
    unsigned char marker = bytes()[at++];
    if (marker >> 4 != 0xD || !length(at, marker & 0x0F, n)) return;
    for (uint64_t i = 0; i < n; ++i)
      if (StrongId k = string(ref(at, i))) keys.push_back(std::move(k));
  }

  // The string object `r` (ASCII or UTF-16), code unit for code unit.
  StrongId string(uint64_t r) const {
    uint64_t at = offsetOf(r), n = 0;
    unsigned char marker = bytes()[at++];
    if (!length(at, marker & 0x0F, n)) return nullptr;
    std::u16string units;
    units.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i)
      units.push_back(marker >> 4 == 0x5 ? char16_t(bytes()[at + i]) : char16_t(be(bytes() + at + 2 * i, 2)));
    return send<"initWithCharacters:length:", StrongId>(send<"alloc", StrongId>(classObject(named("NSString"))),
                                                         reinterpret_cast<const unsigned short*>(units.data()),
                                                         NSUInteger{units.size()});
  }

  const std::string& b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0, budget_ = 0;
};

// ---- GNUstep's reader and writer --------------------------------------------------------------

// What NSPropertyListSerialization reads from `bytes`, when it reads them in the format
// `wanted`.
StrongId parse(std::string_view bytes, NSUInteger wanted) {
  StrongId data = send<"initWithBytes:length:", StrongId>(send<"alloc", StrongId>(classObject(named("NSData"))),
                                                          bytes.data(), NSUInteger{bytes.size()});
  NSUInteger format = 0;
  StrongId list;
  try {
    list = send<"propertyListWithData:options:format:error:", StrongId>(
        classObject(named("NSPropertyListSerialization")), data, NSUInteger{0}, &format, static_cast<id*>(nullptr));
  } catch (...) {
    // GNUstep's binary reader raises, rather than answering nil, on a list it cannot follow
    // (an offset or reference size it does not know, a cycle).
    return nullptr;
  }
  return format == wanted ? list : nullptr;
}

// The keys of `dictionary` in the order of `fileOrder`, each once; a key the file order does not
// name (the two readers saw the text differently) comes after those, in the order of -compare:.
std::vector<StrongId> inFileOrder(id dictionary, const std::vector<StrongId>& fileOrder) {
  std::vector<StrongId> keys;
  StrongId placed = send<"new", StrongId>(classObject(named("NSMutableSet")));
  for (const StrongId& k : fileOrder)
    if (send<"objectForKey:", id>(dictionary, k) && !send<"containsObject:", BOOL>(placed, k)) {
      send<"addObject:">(placed, k);
      keys.push_back(k);
    }
  StrongId rest = send<"mutableCopy", StrongId>(send<"allKeys", id>(dictionary));
  send<"sortUsingSelector:">(rest, sel_registerName("compare:"));
  for (NSUInteger i = 0, n = send<"count", NSUInteger>(rest); i < n; ++i) {
    id k = send<"objectAtIndex:", id>(rest, i);
    if (!send<"containsObject:", BOOL>(placed, k)) keys.push_back(StrongId(k));
  }
  return keys;
}

// A dictionary whose -keyEnumerator gives its keys in the order of a list: GNUstep's binary
// writer writes a dictionary's keys in that order, and GNUstep's own dictionaries enumerate
// theirs in the order of their hash table. It answers from its list and from a dictionary of
// the values, both of them kept alive by whoever made it, which it outlives by nothing.
Class orderedDictionaryClass() {
  static Class cls = [] {
    Class k = objc_allocateClassPair(named("NSDictionary"), "FLSettingsOrderedDictionary", 0);
    class_addIvar(k, "_keys", sizeof(id), 3, "@");
    class_addIvar(k, "_values", sizeof(id), 3, "@");
    objc_registerClassPair(k);
    static Ivar keys = class_getInstanceVariable(k, "_keys"), values = class_getInstanceVariable(k, "_values");
    addMethod(k, "count", +[](id self, SEL) { return send<"count", NSUInteger>(object_getIvar(self, keys)); });
    addMethod(k, "objectForKey:",
              +[](id self, SEL, id key) { return send<"objectForKey:", id>(object_getIvar(self, values), key); });
    addMethod(k, "keyEnumerator",
              +[](id self, SEL) { return send<"objectEnumerator", id>(object_getIvar(self, keys)); });
    // NSDictionary's -init would ask for the storage of a concrete dictionary.
    addMethod(k, "init", +[](id self, SEL) { return self; });
    return k;
  }();
  return cls;
}

}  // namespace

StrongId readPropertyList(const std::string& bytes, std::vector<StrongId>* keys) {
  if (bytes.empty()) return nullptr;
  StrongId list;
  std::vector<StrongId> fileOrder;
  if (bytes.compare(0, 6, "bplist") == 0) {
    BinaryShape shape(bytes);
    if (!shape.check(keys ? &fileOrder : nullptr)) return nullptr;
    std::string narrowed = shape.narrowedOffsets();
    list = parse(narrowed.empty() ? std::string_view(bytes) : std::string_view(narrowed), kBinaryFormat);
  } else {
    // GNUstep refuses a whole list for one string that is not UTF-8, where the device reads the
    // string with U+FFFD in it.
    std::string text = wellFormed(bytes);
    if (!shallowEnough(text)) return nullptr;
    list = parse(withDeclaration(text), kXMLFormat);
    if (list && keys && device::isKind(list, "NSDictionary")) fileOrder = xmlKeyOrder(text);
  }
  if (keys) keys->clear();
  if (list && keys && device::isKind(list, "NSDictionary")) *keys = inFileOrder(list, fileOrder);
  return list;
}

std::string binaryPropertyList(id values, const std::vector<StrongId>& keys) {
  StrongId order = send<"new", StrongId>(classObject(named("NSMutableArray")));
  for (const StrongId& k : keys) send<"addObject:">(order, k);
  Class cls = orderedDictionaryClass();
  StrongId ordered = send<"init", StrongId>(send<"alloc", StrongId>(classObject(cls)));
  object_setIvar(ordered, class_getInstanceVariable(cls, "_keys"), order);
  object_setIvar(ordered, class_getInstanceVariable(cls, "_values"), values);
  StrongId data;
  try {
    data = send<"dataWithPropertyList:format:options:error:", StrongId>(
        classObject(named("NSPropertyListSerialization")), ordered, kBinaryFormat, NSUInteger{0},
        static_cast<id*>(nullptr));
  } catch (...) {
    return "";  // a value no property list holds
  }
  if (!data) return "";
  return std::string(send<"bytes", const char*>(data), send<"length", NSUInteger>(data));
}

}  // namespace settings
