// property_list.cpp — property lists through GNUstep's NSPropertyListSerialization, behind the
// checks that keep its reader to what the device reads, and a dictionary of ordered keys for
// its writer.
#include "property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicekit/property_list_bounds.h"
#include "objc_values.h"
#include "utf8_text.h"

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

}  // namespace settings
