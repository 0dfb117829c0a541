// injection.cpp — filter plists and dlopen, as CydiaSubstrate does it.
#include "devicekit/injection.h"

#include <dlfcn.h>
#include <plist/plist.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "devicekit/layout.h"
#include "devicekit/sys.h"

namespace substrate {

namespace {

using Plist = std::unique_ptr<void, void (*)(plist_t)>;

Plist readDictionary(const std::string& bytes) {
  plist_t root = nullptr;
  if (bytes.size() <= UINT32_MAX) plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
  if (root && plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    root = nullptr;
  }
  return Plist(root, plist_free);
}

std::optional<std::string> textOf(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return std::string(s ? s : "", s ? size_t(length) : 0);
}

std::vector<std::string> stringsOf(plist_t list) {
  std::vector<std::string> out;
  if (plist_get_node_type(list) != PLIST_ARRAY) return out;
  for (uint32_t i = 0; i < plist_array_get_size(list); ++i)
    if (auto s = textOf(plist_array_get_item(list, i))) out.push_back(*s);
  return out;
}

bool anyOf(const std::vector<std::string>& wanted, const std::vector<std::string>& present) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return std::find(present.begin(), present.end(), w) != present.end(); });
}

bool matches(plist_t plist, const Process& process) {
  plist_t filter = plist_dict_get_item(plist, "Filter");
  if (!filter || plist_get_node_type(filter) != PLIST_DICT) return true;
  bool any = textOf(plist_dict_get_item(filter, "Mode")) == "Any";
  std::vector<bool> results;
  if (plist_t b = plist_dict_get_item(filter, "Bundles")) results.push_back(anyOf(stringsOf(b), process.bundles));
  if (plist_t e = plist_dict_get_item(filter, "Executables")) results.push_back(anyOf(stringsOf(e), {process.executable}));
  if (plist_t c = plist_dict_get_item(filter, "Classes")) {
    bool found = false;
    for (auto& name : stringsOf(c)) found = found || (process.definesClass && process.definesClass(name));
    results.push_back(found);
  }
  if (results.empty()) return true;
  return any ? std::find(results.begin(), results.end(), true) != results.end()
             : std::find(results.begin(), results.end(), false) == results.end();
}

}  // namespace

std::vector<std::string> loadTweaks(const Process& process, std::vector<std::string>* problems) {
  std::vector<std::string> loaded;
  namespace fs = std::filesystem;
  fs::path dir = layout::read(sys::deviceRoot()).tweakDir();
  std::error_code ec;
  std::vector<fs::path> plists;
  for (auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".plist") plists.push_back(entry.path());
  std::sort(plists.begin(), plists.end());
  for (const fs::path& p : plists) {
    auto bytes = sys::readFile(p.string());
    Plist dict = bytes ? readDictionary(*bytes) : Plist(nullptr, plist_free);
    if (!dict) {
      if (problems) problems->push_back("cannot read " + p.filename().string());
      continue;
    }
    if (!matches(dict.get(), process)) continue;
    fs::path lib = p;
    lib.replace_extension(".dylib");
    if (!dlopen(lib.c_str(), RTLD_LAZY | RTLD_GLOBAL)) {
      if (problems) problems->push_back(std::string("cannot load ") + lib.filename().string() + ": " + dlerror());
      continue;
    }
    loaded.push_back(lib.stem().string());
  }
  return loaded;
}

}  // namespace substrate
