// property_list.cpp — property lists through GNUstep's NSPropertyListSerialization, behind the
// checks that keep its reader to what the device reads, and a dictionary of ordered keys for
// its writer.
#include "property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <property_list_bounds.h>
#include "objc_values.h"
#include "utf8_text.h"


// GCC's runtime, for the one class made here with instance variables of its own.
extern "C" {
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
unsigned char class_addIvar(Class cls, const char* name, size_t size, unsigned char log2Alignment, const char* types);
void object_setIvar(id obj, Ivar ivar, id value);
}

namespace settings {

namespace {

// NSPropertyListFormat
constexpr NSUInteger kXMLFormat = 100, kBinaryFormat = 200;

Class named(const char* name) { return objc_getClass(name); }

// ---- XML ------------------------------------------------------------------------------------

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
    propertylist::BinaryShape shape(bytes);
    if (!shape.check()) return nullptr;
    if (keys)
      for (const std::u16string& k : shape.topKeys())
        fileOrder.push_back(send<"initWithCharacters:length:", StrongId>(
            send<"alloc", StrongId>(classObject(named("NSString"))), reinterpret_cast<const unsigned short*>(k.data()),
            NSUInteger{k.size()}));
    std::string narrowed = shape.narrowedOffsets();
    list = parse(narrowed.empty() ? std::string_view(bytes) : std::string_view(narrowed), kBinaryFormat);
  } else {
    // Well-formed XML alone, as every reader of the device takes it: a string that is not UTF-8,
    // a NUL or another character XML forbids refuses the whole list.
    const std::string& text = bytes;
    if (!propertylist::acceptableXml(text)) return nullptr;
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
