// injection.h — the injection loader's side of start-up: before an app's launch method runs,
// the host loads every tweak under the device root whose filter matches the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "devicekit/export.h"

namespace substrate {

// What the loader knows of the process it loads into.
struct Process {
  std::vector<std::string> bundles;  // bundle identifiers present in the process
  std::string executable;            // the last path component of its first launch argument
  std::function<bool(const std::string& name)> definesClass;  // whether the process has a class
};

// Reads <root>/Library/MobileSubstrate/DynamicLibraries/*.plist (under var/jb on a rootless
// device) and dlopens (RTLD_LAZY | RTLD_GLOBAL), in name order, each Name.dylib whose Filter
// matches: Bundles (identifiers present in the process), Executables, Classes (classes the
// process defines); the groups present are ANDed unless Mode is "Any"; a plist without Filter
// matches every process. Only files trusted() are read or loaded. Returns the names loaded;
// problems (a plist or library not trusted, a plist that cannot be read, a library that cannot be
// loaded) go to `problems`, one line each.
std::vector<std::string> loadTweaks(const Process& process, std::vector<std::string>* problems = nullptr);

// Whether the file at `path` may be read as code or configuration of the device at `root`: it and
// the folder holding it are owned by the root's owner or the superuser and writable by no one
// else, the rule the root itself keeps. When not, `why` says what is wrong, naming the file by
// its last component.
DK_API bool trusted(const std::string& root, const std::string& path, std::string* why);

}  // namespace substrate
