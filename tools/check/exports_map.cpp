// exports_map.cpp — reading the global names of a version script.
#include "exports_map.h"

#include <fstream>
#include <set>
#include <sstream>

#include "bytes.h"

namespace fernloop::check {
namespace {

// Block comments and '#' line comments, both of which version scripts allow, become blanks.
std::string withoutComments(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "/*") {
      std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) throw Malformed("unterminated /* comment");
      i = end + 1;
      out += ' ';
    } else if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> readExportsMap(std::string_view raw) {
  std::string text = withoutComments(raw);
  std::size_t g = text.find("global:");
  if (g == std::string::npos) throw Malformed("no \"global:\" list");
  std::size_t end = text.find("local:", g);
  if (end == std::string::npos) end = text.find('}', g);
  if (end == std::string::npos) throw Malformed("the global: list has no end (local: or })");
  std::string list = text.substr(g + 7, end - g - 7);
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (word.find_first_of("*?[]{}\"") != std::string::npos) throw Malformed("\"" + word + "\" is a pattern, not a name");
    if (!seen.insert(word).second) throw Malformed("\"" + word + "\" is listed twice");
    names.push_back("_" + word);
    word.clear();
  };
  for (char c : list) {
    if (c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
      flush();
    else
      word += c;
  }
  flush();
  if (names.empty()) throw Malformed("the global: list is empty");
  return names;
}

std::vector<std::string> loadExportsMap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Malformed(path + ": cannot read");
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return readExportsMap(ss.str());
  } catch (const Malformed& e) {
    throw Malformed(path + ": " + e.what());
  }
}

}  // namespace fernloop::check
