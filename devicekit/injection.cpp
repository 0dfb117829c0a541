// injection.cpp — filter plists and dlopen, as CydiaSubstrate does it.
#include "devicekit/injection.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "devicekit/layout.h"
#include "devicekit/property_list.h"
#include "devicekit/sys.h"

namespace substrate {

namespace {

using propertylist::Value;

std::optional<std::string> textOf(const Value* v) {
  if (!v || v->type != Value::Type::String) return std::nullopt;
  return v->text();
}

std::vector<std::string> stringsOf(const Value& list) {
  std::vector<std::string> out;
  if (list.type != Value::Type::Array) return out;
  for (const Value& e : list.elements)
    if (auto s = textOf(&e)) out.push_back(*s);
  return out;
}

bool anyOf(const std::vector<std::string>& wanted, const std::vector<std::string>& present) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return std::find(present.begin(), present.end(), w) != present.end(); });
}

bool matches(const Value& plist, const Process& process) {
  const Value* filter = plist.find(std::string_view("Filter"));
  if (!filter || filter->type != Value::Type::Dictionary) return true;
  bool any = textOf(filter->find(std::string_view("Mode"))) == "Any";
  std::vector<bool> results;
  if (const Value* b = filter->find(std::string_view("Bundles"))) results.push_back(anyOf(stringsOf(*b), process.bundles));
  if (const Value* e = filter->find(std::string_view("Executables"))) results.push_back(anyOf(stringsOf(*e), {process.executable}));
  if (const Value* c = filter->find(std::string_view("Classes"))) {
    bool found = false;
    for (auto& name : stringsOf(*c)) found = found || (process.definesClass && process.definesClass(name));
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
    std::optional<Value> dict = bytes ? propertylist::read(*bytes) : std::nullopt;
    if (!dict || dict->type != Value::Type::Dictionary) {
      if (problems) problems->push_back("cannot read " + p.filename().string());
      continue;
    }
    if (!matches(*dict, process)) continue;
    if (!dlopen(lib.c_str(), RTLD_LAZY | RTLD_GLOBAL)) {
      if (problems) problems->push_back(std::string("cannot load ") + lib.filename().string() + ": " + dlerror());
      continue;
    }
    loaded.push_back(lib.stem().string());
  }
  return loaded;
}

}  // namespace substrate
