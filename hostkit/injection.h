// injection.h — the injection loader's side of start-up: before an app's launch method runs,
// the host loads every tweak under the device root whose filter matches the process.
#pragma once

#include <string>
#include <vector>

#include "host/objc.h"

namespace substrate {

// Reads <root>/Library/MobileSubstrate/DynamicLibraries/*.plist (under var/jb on a rootless
// device) and dlopens (RTLD_LAZY | RTLD_GLOBAL), in name order, each Name.dylib whose Filter matches: Bundles (identifiers
// present in the process), Executables (the last path component of the first launch
// argument), Classes (classes the process defines); the groups present are ANDed unless Mode
// is "Any"; a plist without Filter matches every process. Returns the names loaded; problems
// (a plist that cannot be read, a library that cannot be loaded) go to `problems`.
FL_API std::vector<std::string> loadTweaks(const std::vector<std::string>& bundlesInProcess,
                                          std::vector<std::string>* problems = nullptr);

}  // namespace substrate
