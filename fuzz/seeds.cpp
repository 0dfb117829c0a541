// seeds.cpp — writes the seeds too large to keep in the tree into a corpus folder: the files
// that once took SpringBoard's stack, memory or time (deep XML and binary nesting, a reference
// bomb, 100,000 keys). fuzz/run.sh calls it for the domain and property-list targets.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/plist_bytes.h"

namespace {

using plist_bytes::bigEndian;
using plist_bytes::binaryList;

void write(const std::string& dir, const char* name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 40000; ++i) xml += "<array>";
  for (int i = 0; i < 40000; ++i) xml += "</array>";
  write(dir, "deep.xml", xml + "</plist>");
  std::vector<std::string> deep;
  for (int i = 0; i < 100000; ++i) deep.push_back("\xA1" + bigEndian(i + 1, 4));
  deep.push_back("\xA0");
  write(dir, "deep.bplist", binaryList(deep, 4));
  std::vector<std::string> bomb;
  for (int i = 0; i < 40; ++i) bomb.push_back("\xA2" + bigEndian(i + 1, 1) + bigEndian(i + 1, 1));
  bomb.push_back("\x51x");
  write(dir, "bomb.bplist", binaryList(bomb, 1));
  // {"k0": "v", ... "k99999": "v", "item1": "WIFI"}: the keys first, then the values.
  std::vector<std::string> keys{""};
  const int n = 100001;
  std::string dict = "\xDF\x13" + bigEndian(n, 8);
  for (int i = 0; i < n; ++i) dict += bigEndian(1 + i, 4);
  for (int i = 0; i < n; ++i) dict += bigEndian(1 + n + (i + 1 == n ? 1 : 0), 4);
  keys[0] = dict;
  for (int i = 0; i + 1 < n; ++i) {
    std::string k = "k" + std::to_string(i);
    keys.push_back(std::string(1, char(0x50 | k.size())) + k);
  }
  keys.push_back("\x55item1");
  keys.push_back("\x51v");
  keys.push_back("\x54WIFI");
  write(dir, "keys.bplist", binaryList(keys, 4));
  return 0;
}
