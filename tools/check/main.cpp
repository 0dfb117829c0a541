// main.cpp — fernloop-check: verifies FernLoop's iOS artefacts without a phone.
//
//   fernloop-check macho FILE --install-name NAME --min-ios V [--min-ios-arm64e V] [--rpath R]...
//                            --exports MAP --stubs DIR|FILE...
//   fernloop-check deb FILE --layout rootful|rootless --dylib FILE [--helper FILE] --architecture A --firmware V
//                          --cephei V
//   fernloop-check exec FILE --min-ios V --stubs DIR|FILE...
//
// Prints what it saw ("note:" lines), one "FAIL check: ..." line per problem and a verdict line;
// exits 0 when nothing failed, 1 when something did, 2 for a command line it cannot run.
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "check.h"
#include "exports_map.h"
#include "macho.h"

using namespace fernloop::check;

namespace {

int usage(const std::string& why) {
  std::cerr << "fernloop-check: " << why << "\n"
            << "usage: fernloop-check macho FILE --install-name NAME --min-ios V [--min-ios-arm64e V] [--rpath R]...\n"
            << "                            --exports MAP --stubs DIR|FILE...\n"
            << "       fernloop-check deb FILE --layout rootful|rootless --dylib FILE [--helper FILE] --architecture A --firmware V\n"
            << "                          --cephei V\n"
            << "       fernloop-check exec FILE --min-ios V --stubs DIR|FILE...\n";
  return 2;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// "--key value" pairs: `required` keys once each, `optional` ones at most once, `repeated` ones
// any number of times.
bool parseOptions(int argc, char** argv, const std::set<std::string>& required, const std::set<std::string>& optional,
                  const std::set<std::string>& repeated, std::map<std::string, std::vector<std::string>>& out,
                  std::string& error) {
  for (int i = 3; i < argc; i += 2) {
    std::string key = argv[i];
    bool once = required.count(key) || optional.count(key);
    if (!once && !repeated.count(key)) return error = "unknown option " + key, false;
    if (i + 1 >= argc) return error = key + " needs a value", false;
    if (once && out.count(key)) return error = key + " given twice", false;
    out[key].push_back(argv[i + 1]);
  }
  for (const std::string& k : required)
    if (!out.count(k)) return error = "missing " + k, false;
  return true;
}

// The stubs of every folder or file in `dirs`, added to `stubs`; false (and the reason said) when
// one cannot be read.
bool loadStubsInto(const std::vector<std::string>& dirs, std::vector<Stub>& stubs) {
  try {
    for (const std::string& dir : dirs)
      for (Stub& s : loadStubs(dir)) stubs.push_back(std::move(s));
    return true;
  } catch (const Malformed& m) {
    std::cerr << "fernloop-check: " << m.what() << "\n";
    return false;
  }
}

// Reads `file`, checks its bytes with `check` and prints the report: 0 passed, 1 failed (a file
// that cannot be read fails the "file" check).
int checkFile(const std::string& file, const std::function<Report(Bytes)>& check) {
  auto bytes = readFile(file);
  Report r;
  if (!bytes)
    r.fail("file", "cannot read " + file);
  else
    r = check(*bytes);
  r.print(std::cout, file);
  return r.ok() ? 0 : 1;
}

int machoCommand(int argc, char** argv) {
  std::map<std::string, std::vector<std::string>> o;
  std::string error;
  if (!parseOptions(argc, argv, {"--install-name", "--min-ios", "--exports"}, {"--min-ios-arm64e"}, {"--rpath", "--stubs"}, o,
                    error))
    return usage(error);
  if (!o.count("--stubs")) return usage("missing --stubs");
  MachOExpectations e;
  e.installName = o["--install-name"][0];
  auto minIos = macho::parseVersion(o["--min-ios"][0]);
  if (!minIos) return usage("--min-ios " + o["--min-ios"][0] + " is not a version such as 11.0");
  e.minIos = *minIos;
  if (o.count("--min-ios-arm64e")) {
    auto v = macho::parseVersion(o["--min-ios-arm64e"][0]);
    if (!v) return usage("--min-ios-arm64e " + o["--min-ios-arm64e"][0] + " is not a version such as 12.0");
    e.minIosArm64e = *v;
  }
  e.rpaths = o["--rpath"];
  try {
    e.exports = loadExportsMap(o["--exports"][0]);
  } catch (const Malformed& m) {
    std::cerr << "fernloop-check: " << m.what() << "\n";
    return 2;
  }
  if (!loadStubsInto(o["--stubs"], e.stubs)) return 2;
  return checkFile(argv[2], [&](Bytes bytes) { return checkMachO(bytes, e); });
}

int debCommand(int argc, char** argv) {
  std::map<std::string, std::vector<std::string>> o;
  std::string error;
  if (!parseOptions(argc, argv, {"--layout", "--dylib", "--architecture", "--firmware", "--cephei"}, {"--helper"}, {}, o, error))
    return usage(error);
  DebExpectations e;
  const std::string layout = o["--layout"][0];
  if (layout != "rootful" && layout != "rootless") return usage("--layout is rootful or rootless, not " + layout);
  e.layout = layout == "rootless" ? Layout::Rootless : Layout::Rootful;
  e.architecture = o["--architecture"][0];
  e.firmware = o["--firmware"][0];
  if (!macho::parseVersion(e.firmware)) return usage("--firmware " + e.firmware + " is not a version such as 11.0");
  e.cephei = o["--cephei"][0];
  if (!macho::parseVersion(e.cephei)) return usage("--cephei " + e.cephei + " is not a version such as 1.17");
  const std::string dylib = o["--dylib"][0];
  auto bytes = readFile(dylib);
  if (!bytes) return usage("cannot read --dylib " + dylib);
  e.dylib = std::move(*bytes);
  std::string base = dylib.substr(dylib.find_last_of('/') + 1);
  if (base.size() <= 6 || base.substr(base.size() - 6) != ".dylib") return usage("--dylib " + dylib + " is not a NAME.dylib");
  e.name = base.substr(0, base.size() - 6);
  if (o.count("--helper")) {
    auto helper = readFile(o["--helper"][0]);
    if (!helper || helper->empty()) return usage("cannot read --helper " + o["--helper"][0]);
    e.helper = std::move(*helper);
  }
  std::string file = argv[2];
  Report r = checkDeb(file, e);
  r.print(std::cout, file);
  return r.ok() ? 0 : 1;
}

int execCommand(int argc, char** argv) {
  std::map<std::string, std::vector<std::string>> o;
  std::string error;
  if (!parseOptions(argc, argv, {"--min-ios"}, {}, {"--stubs"}, o, error)) return usage(error);
  if (!o.count("--stubs")) return usage("missing --stubs");
  MachOExpectations e;
  auto minIos = macho::parseVersion(o["--min-ios"][0]);
  if (!minIos) return usage("--min-ios " + o["--min-ios"][0] + " is not a version such as 11.0");
  e.minIos = *minIos;
  if (!loadStubsInto(o["--stubs"], e.stubs)) return 2;
  return checkFile(argv[2], [&](Bytes bytes) { return checkExecutable(bytes, e); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage("expected a command and a file");
  std::string command = argv[1];
  if (command == "macho") return machoCommand(argc, argv);
  if (command == "deb") return debCommand(argc, argv);
  if (command == "exec") return execCommand(argc, argv);
  return usage("unknown command " + command);
}
