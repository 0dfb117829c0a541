// exports_map.h — the exported names of a linker version script (tweak/hooks/exports.map), as
// Mach-O names: the names between "global:" and "local:", each with a leading underscore.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernloop::check {

// Throws Malformed (bytes.h) for a script without a global: list, with a wildcard or a nested
// block among the names, or with a name given twice.
std::vector<std::string> readExportsMap(std::string_view text);
std::vector<std::string> loadExportsMap(const std::string& path);

}  // namespace fernloop::check
