// injection.cpp — filter plists and dlopen, as CydiaSubstrate does it.
#include "devicekit/injection.h"

#include <dlfcn.h>
#include <sys/stat.h>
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

bool trusted(const std::string& root, const std::string& path, std::string* why) {
  namespace fs = std::filesystem;
  std::string name = fs::path(path).filename().string();
  struct stat rootSt {};
  if (::stat(root.c_str(), &rootSt) != 0) {
    *why = name + ": the device root cannot be read";
    return false;
  }
  // The file as it will be opened (a link is judged by what it leads to), and its folder.
  for (const std::string& p : {path, fs::path(path).parent_path().string()}) {
    struct stat st {};
    std::string what = p == path ? name : "the folder of " + name;
    if (::stat(p.c_str(), &st) != 0) {
      *why = what + " cannot be read";
      return false;
    }
    if (st.st_uid != rootSt.st_uid && st.st_uid != 0) {
      *why = what + " belongs to user " + std::to_string(st.st_uid) + ", neither the device's owner nor the superuser";
      return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
      *why = what + " is writable by others than its owner";
      return false;
    }
  }
  return true;
}

std::vector<std::string> loadTweaks(const Process& process, std::vector<std::string>* problems) {
  std::vector<std::string> loaded;
  namespace fs = std::filesystem;
  fs::path dir = layout::read(sys::deviceRoot()).tweakDir();
  std::error_code ec;
  std::vector<fs::path> plists;
  for (auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".plist") plists.push_back(entry.path());
  std::sort(plists.begin(), plists.end());
  std::string root = sys::deviceRoot(), why;
  for (const fs::path& p : plists) {
    fs::path lib = p;
    lib.replace_extension(".dylib");
    // Another user's file, or one another user can change, would be that user's code run here.
    if (!trusted(root, p.string(), &why) || (fs::exists(lib, ec) && !trusted(root, lib.string(), &why))) {
      if (problems) problems->push_back("not loaded: " + why);
      continue;
    }
    auto bytes = sys::readFile(p.string());
    Plist dict = bytes ? readDictionary(*bytes) : Plist(nullptr, plist_free);
    if (!dict) {
      if (problems) problems->push_back("cannot read " + p.filename().string());
      continue;
    }
    if (!matches(dict.get(), process)) continue;
    if (!dlopen(lib.c_str(), RTLD_LAZY | RTLD_GLOBAL)) {
      if (problems) problems->push_back(std::string("cannot load ") + lib.filename().string() + ": " + dlerror());
      continue;
    }
    loaded.push_back(lib.stem().string());
  }
  return loaded;
}

}  // namespace substrate
