// injection.cpp — filter plists and dlopen, as CydiaSubstrate does it.
#include "hostkit/injection.h"
#include "hostkit/controls.h"
#include "devicekit/layout.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "host/foundation.h"
#include "host/plist.h"
#include "devicekit/sys.h"

namespace substrate {

namespace {

// Decides which tweak libraries belong in the current process and loads them. loadTweaks collects
// and sorts the plists of the tweak directory, asks matches about each one's filter and, on a yes,
// opens the library with the same stem. A plist that cannot be read or a library that cannot be
// opened is reported if the caller wants problems, then skipped, so the remaining tweaks still get
// their turn. stringsOf drops entries that are not strings, and something other than an array
// counts as an empty list.
std::vector<std::string> stringsOf(id list) {
  std::vector<std::string> out;
  if (auto* a = obj_cast<NSArray>(list))
    for (auto& item : a->items())
      if (auto* s = obj_cast<NSString>(item.get())) out.push_back(s->utf8());
  return out;
}

bool anyOf(const std::vector<std::string>& wanted, const std::vector<std::string>& present) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return std::find(present.begin(), present.end(), w) != present.end(); });
}

bool matches(const NSDictionary* plist, const std::vector<std::string>& bundles, const std::string& executable) {
  auto* filter = obj_cast<NSDictionary>(plist->objectForKey(u"Filter"));
  if (!filter) return true;
  auto* mode = obj_cast<NSString>(filter->objectForKey(u"Mode"));
  bool any = mode && mode->units == u"Any";
  std::vector<bool> results;
  if (id b = filter->objectForKey(u"Bundles")) results.push_back(anyOf(stringsOf(b), bundles));
  if (id e = filter->objectForKey(u"Executables")) results.push_back(anyOf(stringsOf(e), {executable}));
  if (id c = filter->objectForKey(u"Classes")) {
    bool found = false;
    for (auto& name : stringsOf(c)) found = found || objc_getClass(name.c_str());
    results.push_back(found);
  }
  // A Filter with none of the three groups restricts nothing, so it matches just as a plist
  // without Filter does.
  if (results.empty()) return true;
  // With Bundles matching and Executables not, results is {true, false}: Mode "Any" answers yes,
  // and without it the answer is no.
  return any ? std::find(results.begin(), results.end(), true) != results.end()
             : std::find(results.begin(), results.end(), false) == results.end();
}

}  // namespace

std::vector<std::string> loadTweaks(const std::vector<std::string>& bundles, std::vector<std::string>* problems) {
  hostkit::registerFixtureClasses();  // the tweaks find them by name as they load
  std::vector<std::string> loaded;
  namespace fs = std::filesystem;
  fs::path dir = layout::read(sys::deviceRoot()).tweakDir();
  std::error_code ec;
  std::vector<fs::path> plists;
  for (auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".plist") plists.push_back(entry.path());
  // Directory iteration has no defined order; the sort is what makes the load order repeatable.
  std::sort(plists.begin(), plists.end());
  Ref<NSArray> args = NSProcessInfo::processInfo()->arguments();
  auto* first = args ? obj_cast<NSString>(args->objectAtIndex(0)) : nullptr;
  std::string executable = first ? first->lastPathComponent()->utf8() : "";
  for (const fs::path& p : plists) {
    auto bytes = sys::readFile(p.string());
    auto dict = bytes ? ref_cast<NSDictionary>(plist::read(*bytes)) : nullptr;
    if (!dict) {
      if (problems) problems->push_back("cannot read " + p.filename().string());
      continue;
    }
    // Checked right before each load and not for all plists up front, so a class defined by a
    // library loaded earlier in this loop can satisfy a later Classes filter.
    if (!matches(dict, bundles, executable)) continue;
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
