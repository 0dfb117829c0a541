// plist_bytes.h — binary property lists put together byte by byte, for the inputs no writer
// would make (reference bombs, nesting 100,000 deep, references past the end): the tests and
// the fuzz seeds build them alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plist_bytes {

// `v` as `n` big-endian bytes: an object reference, an offset, a count.
inline std::string bigEndian(uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}

// A binary list of `objects`, each given as its bytes, with references of `refSize` bytes and
// offsets of `offsetSize`; the first object is the top one.
inline std::string binaryList(const std::vector<std::string>& objects, int refSize, int offsetSize = 8) {
  std::string b = "bplist00";
  std::vector<uint64_t> offsets;
  for (auto& o : objects) {
    offsets.push_back(b.size());
    b += o;
  }
  uint64_t table = b.size();
  for (uint64_t off : offsets) b += bigEndian(off, offsetSize);
  b += std::string(6, '\0') + char(offsetSize) + char(refSize) + bigEndian(objects.size(), 8) + bigEndian(0, 8) +
       bigEndian(table, 8);
  return b;
}

}  // namespace plist_bytes
