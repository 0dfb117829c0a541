// tbd.h — text-based library stubs (TAPI v4 .tbd): which library, under which install name, exports
// which symbols for which target. Only what the checker needs is read.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fernloop::check {

struct Stub {
  std::string file;         // where it was read from, for messages
  std::string installName;  // the name a binary linked against it loads
  // Exported names per target ("arm64-ios"), each with its Mach-O leading underscore; an
  // Objective-C class X contributes _OBJC_CLASS_$_X and _OBJC_METACLASS_$_X.
  std::map<std::string, std::set<std::string>> symbols;

  bool exports(const std::string& target, const std::string& symbol) const;
};

// Every document of one .tbd file (re-exported libraries may be inlined as further documents).
// Throws Malformed (bytes.h) with a line number.
std::vector<Stub> parseTbd(std::string_view text, const std::string& file);

// A .tbd file, or every *.tbd file of a folder, in name order. Throws Malformed.
std::vector<Stub> loadStubs(const std::string& path);

}  // namespace fernloop::check
