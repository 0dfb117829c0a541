// check.h — the two checks of FernLoop's iOS artefacts: a tweak dylib against what its variant
// must be, and a .deb against its layout and the dylib that was checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "report.h"
#include "tbd.h"

namespace fernloop::check {

struct MachOExpectations {
  std::string installName;
  std::uint32_t minIos = 0;          // packed xxxx.yy.zz, e.g. 0x000b0000 for 11.0
  std::uint32_t minIosArm64e = 0;    // an arm64e slice's minimum (arm64e devices start later); 0: minIos
  std::vector<std::string> rpaths;   // exactly these, in this order
  std::vector<std::string> exports;  // Mach-O names, leading underscore included
  std::vector<Stub> stubs;           // the libraries it may load, and what each exports
};

// Checks a thin image, or each slice of a fat file. Every check runs that can: a wrong install
// name does not hide a wrong page hash. Problems are named by check (see the README in tools/).
Report checkMachO(Bytes file, const MachOExpectations& expected);

// Checks a program for the phone: one thin arm64 MH_EXECUTE image (no arm64e slice: an arm64
// main program runs on the A12 and later with its keys off) started through LC_MAIN by dyld,
// for iOS at `minIos`, loading only the stubs' libraries and importing only what they export,
// exporting nothing but the executable header, its signature right. installName, rpaths,
// exports and minIosArm64e of `expected` are not read.
Report checkExecutable(Bytes file, const MachOExpectations& expected);

enum class Layout { Rootful, Rootless };

struct DebExpectations {
  Layout layout = Layout::Rootful;
  std::string architecture;  // iphoneos-arm, iphoneos-arm64
  std::string firmware;      // the version in "firmware (>= V)"
  std::string cephei;        // the version in "ws.hbang.common (>= V)"
  std::string name;          // the tweak: NAME.dylib and NAME.plist
  std::vector<std::uint8_t> dylib;  // the library the package must carry, byte for byte
  // The root helper the package must carry, byte for byte, as usr/libexec/fernloop/fernloop-root
  // of its layout, owned by root and 04755; none: the package holds no such file.
  std::vector<std::uint8_t> helper;
};

// Reads the package through dpkg-deb (control and data archives as uncompressed tar).
Report checkDeb(const std::string& path, const DebExpectations& expected);

}  // namespace fernloop::check
