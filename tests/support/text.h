// text.h — what the device suites ask of a command's output and of a file: whether a text holds
// another, and a file's bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace test {

inline bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A file's bytes, "" when it cannot be read.
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace test
