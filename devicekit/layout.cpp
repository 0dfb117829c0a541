// layout.cpp — a device's layout, as recorded in its information file.
#include "devicekit/layout.h"

#include <plist/plist.h>

#include "devicekit/sys.h"

namespace layout {

std::optional<std::string> infoValue(const Layout& layout, const char* key) {
  auto bytes = sys::readFile(layout.infoFile());
  if (!bytes || bytes->size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), uint32_t(bytes->size()), &root);
  std::optional<std::string> value;
  plist_t node = root && plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, key) : nullptr;
  if (node && plist_get_node_type(node) == PLIST_STRING) {
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    value = std::string(s ? s : "", s ? size_t(length) : 0);
  }
  plist_free(root);
  return value;
}

Layout read(const std::string& root) {
  Layout l{root};
  l.rootless = infoValue(l, "Jailbreak") == "rootless";
  l.procursus = infoValue(l, "Bootstrap") != "legacy";
  return l;
}

}  // namespace layout
