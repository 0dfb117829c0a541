// checker_test.cpp — fernloop-check against known answers: SHA-256 vectors, the stub and
// version-script readers, and tables of deliberately broken dylibs and packages, each of which
// must fail exactly the check it breaks while the good fixtures pass.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "arm64e.h"
#include "bind_opcodes.h"
#include "chained.h"
#include "check.h"
#include "exports_map.h"
#include "forge.h"
#include "macho.h"
#include "pointer_auth.h"
#include "runner.h"
#include "sha256.h"
#include "tbd.h"

using namespace fernloop::check;

namespace {

// ---- the variants, as darwin/variants.cmake gives them to this test -------------------------------

struct Variant {
  Layout layout;
  std::string dir, installName, minIos, minIosArm64e, architecture;
  std::vector<std::string> rpaths;
  std::string cephei;
};

// Empty items are dropped, so "a||b" gives a and b, and an empty string gives an empty list, which
// is how a variant without rpaths comes through.
std::vector<std::string> splitBars(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, '|');)
    if (!item.empty()) out.push_back(item);
  return out;
}

const Variant kRootful{Layout::Rootful, "rootful", ROOTFUL_INSTALL_NAME, ROOTFUL_MIN_IOS, ROOTFUL_MIN_IOS_ARM64E,
                       ROOTFUL_ARCHITECTURE, splitBars(ROOTFUL_RPATHS), ROOTFUL_CEPHEI};
const Variant kRootless{Layout::Rootless, "rootless", ROOTLESS_INSTALL_NAME, ROOTLESS_MIN_IOS, ROOTLESS_MIN_IOS_ARM64E,
                        ROOTLESS_ARCHITECTURE, splitBars(ROOTLESS_RPATHS), ROOTLESS_CEPHEI};

std::string fixture(const std::string& dir) { return std::string(FIXTURES) + "/" + dir + "/Fixture.dylib"; }

// Builds a fresh value on every call, so a row's Adjust can change it without touching other rows.
MachOExpectations expectationsFor(const Variant& v) {
  MachOExpectations e;
  e.installName = v.installName;
  e.minIos = *macho::parseVersion(v.minIos);
  e.minIosArm64e = *macho::parseVersion(v.minIosArm64e);
  e.rpaths = v.rpaths;
  e.exports = loadExportsMap(FIXTURE_SOURCES "/fixture.map");
  // The shared stubs are loaded first, then the variant's own folder. machoArgs passes the same
  // two folders, so library and command-line tests judge imports against the same stubs.
  for (const std::string& dir : {std::string(FIXTURE_SOURCES "/stubs"), std::string(FIXTURE_SOURCES "/stubs/") + v.dir})
    for (Stub& s : loadStubs(dir)) e.stubs.push_back(std::move(s));
  return e;
}

// Used only in failure output; "input" takes the place of a file name because the table tests
// check bytes in memory.
std::string describe(const Report& r) {
  std::ostringstream out;
  r.print(out, "input");
  return out.str();
}

// Matches a substring of any problem, whichever check raised it. That is why the tables compare
// failedChecks() separately.
bool mentions(const Report& r, const std::string& text) {
  for (const Problem& p : r.problems())
    if (p.message.find(text) != std::string::npos) return true;
  return false;
}

// ---- SHA-256 -------------------------------------------------------------------------------------

forge::Bytes bytesOf(const std::string& s) { return forge::Bytes(s.begin(), s.end()); }

// The one table of the variants builds the dylibs and packages and sets what every check expects
// of them, so a wrong row would pass those checks. Its rows are stated here as the packages promise
// them to phones: the firmware each serves, the first iOS whose dyld takes the arm64e slice (the
// new arm64e ABI, iOS 14 on), where each layout installs and finds its libraries, and its Cephei.
TEST(VariantTable, RowsAreWhatThePackagesPromise) {
  struct Row {
    const Variant* variant;
    const char *installName, *minIos, *minIosArm64e, *architecture, *cephei;
    std::vector<std::string> rpaths;
  };
  const Row rows[] = {
      {&kRootful, "/Library/MobileSubstrate/DynamicLibraries/Fixture.dylib", "11.0", "14.0", "iphoneos-arm", "1.17", {}},
      {&kRootless, "@rpath/Fixture.dylib", "15.0", "15.0", "iphoneos-arm64", "2.0",
       {"/var/jb/Library/Frameworks", "/var/jb/usr/lib"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.variant->dir);
    EXPECT_EQ(r.variant->installName, r.installName);
    EXPECT_EQ(r.variant->minIos, r.minIos);
    EXPECT_EQ(r.variant->minIosArm64e, r.minIosArm64e);
    EXPECT_EQ(r.variant->architecture, r.architecture);
    EXPECT_EQ(r.variant->cephei, r.cephei);
    EXPECT_EQ(r.variant->rpaths, r.rpaths);
  }
}

// The lengths reach different padding paths. The 56-byte input has no room for the 0x80 byte and
// the 8-byte length in its first block, so padding spills into a second. The 112-byte input leaves
// 48 bytes in its last block, where the 9 extra bytes still fit. A million bytes is exactly 15625
// blocks, so the final block is padding alone.
TEST(Sha256, KnownVectors) {
  struct Vector {
    std::string input, digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(toHex(sha256(bytesOf(v.input))), v.digest) << v.input.size() << " bytes";
}

// Lengths around the 55/56/64-byte padding edges and the 4 KiB page, fed whole and in odd pieces,
// against coreutils' implementation.
TEST(Sha256, AgreesWithSha256sumAtBlockAndPageEdges) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  // With 9 bytes of padding overhead, 55 and 119 fill their last block exactly (55 + 9 = 64, 119 +
  // 9 = 128), while 56 and 120 need one block more.
  for (std::size_t len : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 4095, 4096, 4097}) {
    forge::Bytes data(len);
    for (auto& b : data) b = std::uint8_t(rng());
    std::string whole = toHex(sha256(data));
    EXPECT_EQ(whole, forge::sha256sumOf(data)) << len << " bytes";
    Sha256 pieces;
    // 7 does not divide 64, so pieces straddle block edges: the one starting at 63 covers bytes 63
    // to 69 and forces update to carry a partial block over. The min shortens the last piece; its
    // explicit type is needed because 7 is an int and len - i is a size_t.
    for (std::size_t i = 0; i < len; i += 7) pieces.update({data.data() + i, std::min<std::size_t>(7, len - i)});
    auto d = pieces.finish();
    EXPECT_EQ(toHex(d), whole) << len << " bytes in pieces of 7";
  }
}

// ---- versions, stubs, version scripts --------------------------------------------------------------

TEST(Versions, PackedAsMachOWritesThem) {
  // The major number takes the upper 16 bits, then minor and patch take 8 bits each: 15.0.1 packs
  // as 0x000f, 0x00, 0x01, and the minor 10 of 16.10 becomes 0x0a.
  EXPECT_EQ(macho::parseVersion("11.0"), 0x000b0000u);
  EXPECT_EQ(macho::parseVersion("15.0.1"), 0x000f0001u);
  EXPECT_EQ(macho::parseVersion("16.10"), 0x00100a00u);
  // Two or three numeric parts are required, with nothing before, between or after them. 11.256 is
  // refused because 256 does not fit in the 8 bits of the minor number.
  for (const char* bad : {"", "11", "11.", "11.0.", "a.0", "11.256", "11.0.0.0", "11 .0"})
    EXPECT_FALSE(macho::parseVersion(bad)) << bad;
  // A zero patch number is left out, so 0x000f0100 prints as 15.1 and not 15.1.0.
  EXPECT_EQ(macho::versionString(0x000f0100), "15.1");
}

TEST(Stubs, ReadFlowAndBlockStylesAndObjectiveCClasses) {
  std::vector<Stub> stubs = loadStubs(FIXTURE_SOURCES "/stubs");
  std::map<std::string, const Stub*> by;
  for (const Stub& s : stubs) by[s.installName] = &s;
  ASSERT_EQ(by.size(), 5u);
  const Stub* objc = by.at("/usr/lib/libobjc.A.dylib");  // block-style targets and class list
  EXPECT_TRUE(objc->exports("arm64-ios", "_OBJC_CLASS_$_NSObject"));
  EXPECT_TRUE(objc->exports("arm64-ios", "_OBJC_METACLASS_$_NSObject"));
  EXPECT_TRUE(objc->exports("arm64e-ios", "_objc_msgSend"));
  EXPECT_FALSE(objc->exports("arm64-ios", "NSObject"));
  const Stub* system = by.at("/usr/lib/libSystem.B.dylib");  // a flow sequence over two lines
  EXPECT_TRUE(system->exports("arm64-ios", "dyld_stub_binder"));
  EXPECT_TRUE(system->exports("arm64-ios", "_malloc"));
  EXPECT_TRUE(by.at("/System/Library/Frameworks/Foundation.framework/Foundation")->exports("arm64-ios", "_OBJC_CLASS_$_NSString"));
}

TEST(Stubs, EachExportsEntryCountsForItsTargetsOnly) {
  // _a and _b belong to different targets of one document, so a reader that pooled all targets
  // would fail the second expectation below. The second document checks that nothing carries over
  // from the first.
  auto stubs = parseTbd(R"(--- !tapi-tbd
tbd-version: 4
targets: [ arm64-ios, arm64e-ios ]
install-name: '/usr/lib/libx.dylib'
exports:
  - targets: [ arm64-ios ]
    symbols: [ _a ]
  - targets: [ arm64e-ios ]
    symbols:
      - _b
    objc-eh-types: [ E ]
reexports:
  - targets: [ arm64-ios ]
    objc-ivars: [ C._v ]
--- !tapi-tbd
tbd-version: 4
targets: [ arm64-ios ]
install-name: '/usr/lib/liby.dylib'
...
)", "x.tbd");
  ASSERT_EQ(stubs.size(), 2u);
  EXPECT_TRUE(stubs[0].exports("arm64-ios", "_a"));
  EXPECT_FALSE(stubs[0].exports("arm64-ios", "_b"));
  EXPECT_TRUE(stubs[0].exports("arm64e-ios", "_b"));
  EXPECT_TRUE(stubs[0].exports("arm64e-ios", "_OBJC_EHTYPE_$_E"));
  // Names under reexports must count like those under exports, and an ivar written C._v must gain
  // the _OBJC_IVAR_$_ prefix.
  EXPECT_TRUE(stubs[0].exports("arm64-ios", "_OBJC_IVAR_$_C._v"));
  EXPECT_EQ(stubs[1].installName, "/usr/lib/liby.dylib");
  // The second document has no exports section: it must still parse, and must not inherit _a from
  // the first.
  EXPECT_FALSE(stubs[1].exports("arm64-ios", "_a"));
}

TEST(Stubs, RefuseWhatTheyCannotRead) {
  // A valid beginning that lacks only the install name. Rows built on it add one fault each, so a
  // throw can be put down to that fault; the "no install name" row is faulty just by leaving it
  // out.
  const std::string head = "--- !tapi-tbd\ntbd-version: 4\ntargets: [ arm64-ios ]\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"version 3", "--- !tapi-tbd-v3\ntbd-version: 3\ntargets: [ arm64-ios ]\ninstall-name: /x\n"},
      {"no install name", head + "exports:\n  - targets: [ arm64-ios ]\n    symbols: [ _a ]\n"},
      {"unterminated sequence", head + "install-name: /x\nexports:\n  - targets: [ arm64-ios ]\n    symbols: [ _a,\n"},
      {"flow mapping", head + "install-name: /x\nexports: { a: b }\n"},
      {"tab indentation", head + "install-name: /x\nexports:\n\t- targets: [ arm64-ios ]\n"},
      {"entry target not declared", head + "install-name: /x\nexports:\n  - targets: [ x86_64-macos ]\n    symbols: [ _a ]\n"},
      {"no document marker", "tbd-version: 4\n"},
  };
  // Only Malformed counts: any other exception type fails the row, as does a normal return.
  for (const Case& c : cases) EXPECT_THROW(parseTbd(c.text, "t.tbd"), Malformed) << c.name;
}

TEST(ExportsMap, GlobalNamesGetTheirUnderscore) {
  // Vectors are compared, so the order of the names matters as well as the names. Each C name
  // gains one leading underscore to match its Mach-O symbol.
  EXPECT_EQ(loadExportsMap(FIXTURE_SOURCES "/fixture.map"),
            (std::vector<std::string>{"_fixtureCount", "_fixtureMake", "_fixtureDrop", "_fixtureClass", "_fixtureHook"}));
  // The project's own map stays within what the checker reads.
  std::vector<std::string> project = loadExportsMap(PROJECT_EXPORTS_MAP);
  // Must be fatal, since front() on an empty vector is undefined.
  ASSERT_FALSE(project.empty());
  EXPECT_EQ(project.front(), "_preferences");
  // Any of these characters inside a name would mean that a pattern, a comment or a separator had
  // been read as part of it.
  for (const std::string& n : project) EXPECT_EQ(n.find_first_of("*/;: "), std::string::npos) << n;
}

TEST(ExportsMap, RefusesPatternsRepeatsAndMissingLists) {
  // In order: a wildcard, a repeated name, no global list, an empty global list, and a comment
  // that is never closed.
  for (const char* text : {"{ global: a; b*; local: *; };", "{ global: a; a; local: *; };", "{ local: *; };",
                           "{ global: local: *; };", "{ global: a; /* open comment"})
    EXPECT_THROW(readExportsMap(text), Malformed) << text;
  // The semicolon inside the comment must not end an entry, and b must not be exported.
  EXPECT_EQ(readExportsMap("{ global: a; /* b; */ c; local: *; };"), (std::vector<std::string>{"_a", "_c"}));
}

// ---- the classic bind opcodes, against llvm-objdump-16 ---------------------------------------------

// "stream address symbol addend" for every bind of the image, sorted.
std::vector<std::string> bindsByObjdump(const std::string& file) {
  test::Command c;
  c.program = "llvm-objdump-16";
  c.args = {"--macho", "--bind", "--lazy-bind", "--weak-bind", file};
  test::Result r = test::run(c);
  if (r.status != 0) throw std::runtime_error("llvm-objdump-16 failed: " + r.err);
  std::vector<std::string> out;
  std::string stream;
  std::stringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line == "Bind table:") stream = "bind";
    if (line == "Lazy bind table:") stream = "lazy bind";
    if (line == "Weak bind table:") stream = "weak bind";
    std::stringstream fields(line);
    std::string segment, section, address, type, addend = "0", dylib, symbol;
    fields >> segment >> section >> address;
    if (address.rfind("0x", 0) != 0) continue;
    if (stream == "lazy bind")
      fields >> dylib >> symbol;
    else
      fields >> type >> addend >> dylib >> symbol;
    if (stream == "weak bind") symbol = dylib;  // the weak table has no library column
    out.push_back(stream + " " + hex(std::stoull(address, nullptr, 16)) + " " + symbol + " " + addend);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BindOpcodes, AgreeWithObjdumpOnTheClassicFixtures) {
  for (const char* dir : {"rootful", "rootless", "other-allocator"}) {
    forge::Bytes b = forge::readFile(fixture(dir));
    macho::Image img = macho::parseImage({b.data(), b.size()});
    ASSERT_EQ(img.dyldInfo.size(), 1u) << dir;
    std::vector<std::string> mine;
    for (auto [range, stream] : {std::pair{img.dyldInfo[0].bind, bind::Stream::Bind},
                                 std::pair{img.dyldInfo[0].weakBind, bind::Stream::WeakBind},
                                 std::pair{img.dyldInfo[0].lazyBind, bind::Stream::LazyBind}})
      for (const bind::Record& r : bind::readBinds(img, range, stream))
        mine.push_back(std::string(bind::streamName(stream)) + " " + hex(img.segments.at(r.segment).vmaddr + r.offset) + " " +
                       r.name + " " + std::to_string(r.addend));
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ(mine, bindsByObjdump(fixture(dir))) << dir;
    EXPECT_GE(mine.size(), 10u) << dir;
  }
}

// ---- pointer-authentication instructions ----------------------------------------------------------

// Every FEAT_PAuth instruction outside the hint space, in each of its forms.
const std::vector<std::string> kNonHintPac = {
    "pacia x0, x1", "pacia x0, sp", "pacib x2, x3", "pacda x4, x5", "pacdb x6, x7", "autia x8, x9", "autib x10, x11",
    "autda x12, x13", "autdb x30, sp", "paciza x0", "pacizb x1", "pacdza x2", "pacdzb x3", "autiza x4", "autizb x5",
    "autdza x6", "autdzb x30", "xpaci x8", "xpacd x30", "pacga x0, x1, x2", "pacga x3, x4, sp", "braa x1, x2",
    "brab x3, sp", "blraa x4, x5", "blrab x6, x7", "braaz x8", "brabz x9", "blraaz x10", "blrabz x11", "retaa", "retab",
    "eretaa", "eretab", "ldraa x0, [x1]", "ldraa x2, [sp, #4088]", "ldrab x3, [x4, #-4096]", "ldraa x5, [x6, #8]!",
    "ldrab x7, [x8, #-8]!"};
// The hint-space forms, which older chips run as NOPs, and neighbours of each encoding class.
const std::vector<std::string> kNotNonHintPac = {
    "paciasp", "pacibsp", "paciaz", "pacibz", "pacia1716", "pacib1716", "autiasp", "autibsp", "autiaz", "autibz",
    "autia1716", "autib1716", "xpaclri", "hint #25", "nop", "ret", "ret x3", "br x16", "blr x8", "eret",
    "rbit x0, x1", "clz x2, x3", "rev x4, x5", "udiv x0, x1, x2", "lslv x3, x4, x5", "crc32cx w0, w1, x2",
    "ldr x0, [x1]", "ldr x0, [x1, #8]!", "ldr x2, [x3], #8", "ldr x4, [x5, x6]", "ldur x7, [x8, #-8]",
    "ldadd x0, x1, [x2]", "ldapr x3, [x4]", "ldr d0, [x1, #8]!", "str x0, [x1, #8]!"};

std::string mnemonic(const std::string& instruction) { return instruction.substr(0, instruction.find(' ')); }

// The words llvm-mc makes of the instructions, in their order.
std::vector<std::uint32_t> assemble(const std::vector<std::string>& instructions) {
  test::Command mc;
  mc.program = LLVM_MC;
  mc.args = {"-triple=aarch64", "-mattr=+v8.3a", "-show-encoding"};
  std::string text;
  for (const std::string& i : instructions) text += i + "\n";
  mc.input = text;
  test::Result done = test::run(mc);
  if (done.status != 0) throw std::runtime_error(std::string(LLVM_MC) + " failed: " + done.err);
  std::vector<std::uint32_t> words;
  std::stringstream out(done.out);
  for (std::string line; std::getline(out, line);) {
    std::size_t at = line.find("encoding: [");
    if (at == std::string::npos) continue;
    std::uint32_t w = 0;
    std::stringstream bytes(line.substr(at + 11));
    for (int i = 0; i < 4; ++i) {
      std::string b;
      std::getline(bytes, b, i < 3 ? ',' : ']');
      w |= std::uint32_t(std::stoul(b, nullptr, 16)) << (8 * i);
    }
    words.push_back(w);
  }
  return words;
}

TEST(PointerAuth, EveryNonHintEncodingFromLlvmMcIsNamedAndNothingElse) {
  std::vector<std::uint32_t> pac = assemble(kNonHintPac), other = assemble(kNotNonHintPac);
  ASSERT_EQ(pac.size(), kNonHintPac.size());
  ASSERT_EQ(other.size(), kNotNonHintPac.size());
  for (std::size_t i = 0; i < pac.size(); ++i)
    EXPECT_EQ(std::string(pointerAuthInstruction(pac[i])), mnemonic(kNonHintPac[i])) << kNonHintPac[i] << " " << hex(pac[i]);
  for (std::size_t i = 0; i < other.size(); ++i)
    EXPECT_EQ(std::string(pointerAuthInstruction(other[i])), std::string()) << kNotNonHintPac[i] << " " << hex(other[i]);
}

// Compiler output, as llvm-objdump disassembles it: every word the classifier names is the
// instruction llvm-objdump sees there, and no other word is named.
TEST(PointerAuth, AgreesWithLlvmObjdumpOnTheFixtures) {
  std::set<std::string> nonHint;
  for (const std::string& i : kNonHintPac) nonHint.insert(mnemonic(i));
  std::size_t named = 0, words = 0;
  for (const char* dir : {"pac-instruction", "rootful", "arm64e-exceptions", "arm64e-objc-class", "arm64e-thread-local"}) {
    test::Command objdump;
    objdump.program = LLVM_OBJDUMP;
    objdump.args = {"--macho", "-d", "--mattr=+v8.3a", fixture(dir)};
    test::Result done = test::run(objdump);
    ASSERT_EQ(done.status, 0) << done.err;
    std::stringstream out(done.out);
    for (std::string line; std::getline(out, line);) {
      // "    4018:\te0 23 c1 da\tpaciza\tx0"
      unsigned b[4];
      char name[32];
      if (std::sscanf(line.c_str(), " %*x:\t%2x %2x %2x %2x\t%31s", &b[0], &b[1], &b[2], &b[3], name) != 5) continue;
      std::uint32_t w = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
      ++words;
      std::string ours(pointerAuthInstruction(w));
      if (!ours.empty()) ++named;
      EXPECT_EQ(ours, nonHint.count(name) ? std::string(name) : std::string()) << dir << ": " << line;
    }
  }
  EXPECT_GT(words, 100u);
  EXPECT_EQ(named, 1u);  // the pac-instruction fixture's paciza
}

// ---- the Mach-O table -----------------------------------------------------------------------------

using Patch = std::function<void(forge::Bytes&)>;
using Adjust = std::function<void(MachOExpectations&)>;

// One row of the table. The test loads base, applies patch, re-signs if asked, builds expectations
// from variant, applies adjust, and then compares the outcome with fails and message.
struct MachOCase {
  std::string name;
  std::string base;  // fixture folder
  // Whose expectations apply. It need not match base: one row checks the rootless dylib against
  // the rootful variant to see every difference reported.
  const Variant* variant;
  Patch patch;       // applied to the base's bytes; nullptr for none
  // Leave it false when the row tests the signature itself, when the patch already signs its
  // slices, or when the file can no longer be parsed; re-signing would repair the damage or have
  // nothing valid to work on.
  bool resign;       // recompute page hashes after patching, so only the patched check fails
  Adjust adjust;     // changes to the expectations; nullptr for none
  // Compared as a whole set, so an extra failed check is as wrong as a missing one. Empty means
  // the input must pass.
  std::set<std::string> fails;
  std::string message;  // a problem line must contain it
};

// Offset of the CodeDirectory in the file. The table adds field offsets to it: 4 length, 8
// version, 20 identifier offset, 28 code slot count, 32 codeLimit, 37 hash type, 39 page size as a
// power of two. Signature integers are big-endian, hence putBe32 there, while the header and load
// commands are little-endian.
std::size_t cd(const forge::Bytes& b) { return forge::codeDirectory(b); }
// 0x1d is LC_CODE_SIGNATURE, whose data offset sits 8 bytes into the command, after cmd and
// cmdsize.
std::size_t sigStart(const forge::Bytes& b) { return forge::le32(b, forge::command(b, 0x1d) + 8); }

// The variant's arm64e slice as the build makes it: the fixture linked for it, finished by
// fernloop-arm64e's code; and the fat file the build makes of it and an arm64 slice.
forge::Bytes arm64eSlice(const Variant& v) {
  forge::Bytes linked = forge::readFile(fixture("arm64e-" + v.dir));
  return fernloop::arm64e::makeSlice({linked.data(), linked.size()});
}

// Any fixture linked as an arm64e slice's input, finished as the build finishes the real one.
forge::Bytes finished(const forge::Bytes& linked) { return fernloop::arm64e::makeSlice({linked.data(), linked.size()}); }

forge::Bytes buildFat(const forge::Bytes& arm64e, const forge::Bytes& arm64) {
  return fernloop::arm64e::makeFat({Bytes(arm64e.data(), arm64e.size()), Bytes(arm64.data(), arm64.size())});
}

// The minimum in whichever platform command the image has, re-signed.
void setMinimum(forge::Bytes& b, const std::string& version) {
  std::uint32_t packed = *macho::parseVersion(version);
  try {
    forge::putLe32(b, forge::command(b, 0x32) + 12, packed);  // LC_BUILD_VERSION minos
  } catch (const std::runtime_error&) {
    forge::putLe32(b, forge::command(b, 0x25) + 8, packed);  // LC_VERSION_MIN_IPHONEOS version
  }
  forge::resign(b);
}

// Swaps one letter for another, so the length stays the same and no offset moves. It leaves the
// page hash stale: callers re-sign when they want only the install name to fail.
void renameLibrary(forge::Bytes& b) { b[forge::find(b, "Fixture.dylib")] = 'G'; }

chained::Fixups fixupsOf(const forge::Bytes& b) { return chained::readFixups(macho::parseImage({b.data(), b.size()})); }

// File offset of the first chain entry of this kind.
std::size_t firstEntry(const forge::Bytes& b, chained::Kind kind) {
  macho::Image img = macho::parseImage({b.data(), b.size()});
  for (const chained::Fixup& x : chained::walkChains(img, chained::readFixups(img)))
    if (x.entry.kind == kind) return x.fileOffset;
  throw std::runtime_error(std::string("no ") + chained::kindName(kind) + " entry");
}

// Bits [low, low + width) of the little-endian 64-bit word at `at` set to v.
void setBits(forge::Bytes& b, std::size_t at, unsigned low, unsigned width, std::uint64_t v) {
  std::uint64_t w = std::uint64_t(forge::le32(b, at)) | std::uint64_t(forge::le32(b, at + 4)) << 32;
  std::uint64_t mask = ((std::uint64_t(1) << width) - 1) << low;
  w = (w & ~mask) | ((v << low) & mask);
  forge::putLe32(b, at, std::uint32_t(w));
  forge::putLe32(b, at + 4, std::uint32_t(w >> 32));
}

// An LC_DYLD_INFO_ONLY of empty ranges after the last load command, in the header's padding.
void addEmptyDyldInfo(forge::Bytes& b) {
  std::uint32_t ncmds = forge::le32(b, 16), size = forge::le32(b, 20);
  std::size_t at = 32 + size;
  for (std::size_t i = at; i < at + 48; ++i)
    if (b.at(i)) throw std::runtime_error("no room after the load commands");
  forge::putLe32(b, at, 0x80000022);
  forge::putLe32(b, at + 4, 48);
  forge::putLe32(b, 16, ncmds + 1);
  forge::putLe32(b, 20, size + 48);
}

// What each slice may hold: the arm64e slice made from a fixture (then changed by `change` and
// re-hashed) first in a fat file, and the fixture itself as the arm64 slice. The build makes both
// slices of the same sources, so they bind the same names.
Patch arm64eFirst(const std::function<void(forge::Bytes&)>& change = nullptr) {
  return [change](forge::Bytes& b) {
    forge::Bytes e = finished(b);
    if (change) {
      change(e);
      forge::resign(e);
    }
    b = forge::fat({e, b});
  };
}

// The section_64 of the first section so named, found by its name in the load commands.
std::size_t sectionHeader(const forge::Bytes& b, const std::string& sectname) { return forge::find(b, sectname + '\0'); }

const std::vector<MachOCase>& machoCases() {
  static const std::vector<MachOCase> cases = {
      {"GoodRootful", "rootful", &kRootful, nullptr, false, nullptr, {}, ""},
      {"GoodRootless", "rootless", &kRootless, nullptr, false, nullptr, {}, ""},
      {"GoodChainedFixups", "chained-fixups", &kRootless, nullptr, false, nullptr, {}, ""},
      {"GoodFatArm64AndArm64e", "rootless", &kRootless, [](forge::Bytes& b) { b = buildFat(arm64eSlice(kRootless), b); },
       false, nullptr, {}, ""},

      // Header, CPU and platform.
      {"CpuTypeX86_64", "rootful", &kRootful, [](forge::Bytes& b) { forge::putLe32(b, 4, 0x01000007); }, true, nullptr,
       {"cpu"}, "cputype 0x1000007 cpusubtype 0x0 (x86_64)"},
      {"ThinArm64e", "rootful", &kRootful, [](forge::Bytes& b) { b = arm64eSlice(kRootful); }, false, nullptr, {"cpu"},
       "thin arm64e (cpusubtype 0x80000002)"},
      {"FiletypeBundle", "rootful", &kRootful, [](forge::Bytes& b) { forge::putLe32(b, 12, 8); }, true, nullptr,
       {"filetype"}, "filetype 8"},
      {"ThirtyTwoBitMagic", "rootful", &kRootful, [](forge::Bytes& b) { forge::putLe32(b, 0, 0xfeedface); }, false,
       nullptr, {"file"}, "32-bit Mach-O"},
      {"Truncated", "rootful", &kRootful, [](forge::Bytes& b) { b.resize(b.size() / 2); }, false, nullptr, {"file"},
       "extends past the end of the file"},
      {"PlatformIosSimulator", "rootless", &kRootless,
       [](forge::Bytes& b) { forge::putLe32(b, forge::command(b, 0x32) + 8, 7); }, true, nullptr, {"platform"},
       "names platform 7"},
      {"PlatformMacOSVersionMin", "rootful", &kRootful,
       [](forge::Bytes& b) { forge::putLe32(b, forge::command(b, 0x25), 0x24); }, true, nullptr, {"platform"},
       "LC_VERSION_MIN_MACOSX"},
      {"MinimumIos12OnRootful", "rootful", &kRootful,
       [](forge::Bytes& b) { forge::putLe32(b, forge::command(b, 0x25) + 8, 0x000c0000); }, true, nullptr, {"min-ios"},
       "minimum version 12.0, expected 11.0"},
      {"MinimumIos15_1OnRootless", "rootless", &kRootless,
       [](forge::Bytes& b) { forge::putLe32(b, forge::command(b, 0x32) + 12, 0x000f0100); }, true, nullptr, {"min-ios"},
       "minimum version 15.1, expected 15.0"},

      // Names: install name, libraries, rpaths.
      {"InstallNamePatched", "rootful", &kRootful, renameLibrary, true, nullptr, {"install-name"}, "Gixture.dylib"},
      {"RootlessDylibAgainstTheRootfulRow", "rootless", &kRootful, nullptr, false, nullptr,
       {"install-name", "min-ios", "rpath", "load-dylib"}, "LC_ID_DYLIB \"@rpath/Fixture.dylib\""},
      {"LibraryNotAllowed", "unallowed-library", &kRootful, nullptr, false, nullptr, {"load-dylib"},
       "/usr/lib/libsqlite3.dylib"},
      {"OneRpathMissing", "one-rpath", &kRootless, nullptr, false, nullptr, {"rpath"}, "missing [\"/var/jb/usr/lib\"]"},
      {"RpathsInAnotherOrder", "rootless", &kRootless, nullptr, false,
       [](MachOExpectations& e) { std::reverse(e.rpaths.begin(), e.rpaths.end()); }, {"rpath"}, "order differs"},
      {"RpathOnRootful", "rootless", &kRootless, nullptr, false, [](MachOExpectations& e) { e.rpaths.clear(); },
       {"rpath"}, "unexpected [\"/var/jb/Library/Frameworks\", \"/var/jb/usr/lib\"]"},

      // Exports.
      {"ExtraExport", "extra-export", &kRootful, nullptr, false, nullptr, {"exports"},
       "unexpected export _fixtureInternal (export trie)"},
      {"MissingExport", "rootful", &kRootful, nullptr, false,
       [](MachOExpectations& e) { e.exports.push_back("_fixtureGone"); }, {"exports"}, "missing export _fixtureGone"},
      {"ExportHiddenInSymbolTableOnly", "rootful", &kRootful,
       [](forge::Bytes& b) { b[forge::symbolEntry(b, "_fixtureDrop") + 4] |= 0x10; }, true, nullptr, {"exports"},
       "missing export _fixtureDrop (symbol table)"},
      {"ExportTrieCorrupt", "rootful", &kRootful,
       [](forge::Bytes& b) { b[forge::le32(b, forge::command(b, 0x80000022) + 40) + 1] = 0xff; }, true, nullptr,
       {"exports"}, "unreadable export trie"},
      {"ExportsTrieCommandCorrupt", "chained-fixups", &kRootless,
       [](forge::Bytes& b) { b[forge::le32(b, forge::command(b, 0x80000033) + 8) + 1] = 0xff; }, true, nullptr,
       {"exports"}, "unreadable export trie"},

      {"SymbolNameOutsideTheStringTable", "rootful", &kRootful,
       [](forge::Bytes& b) { forge::putLe32(b, forge::symbolEntry(b, "_malloc"), 0x7fffffff); }, true, nullptr,
       {"symbols"}, "past the string table"},

      // Imports.
      {"ImportNoStubExports", "unlisted-import", &kRootful, nullptr, false, nullptr, {"undefined"},
       "_fixtureUnlisted is not exported by any allowed stub"},
      {"ImportBoundToTheWrongLibrary", "wrong-library", &kRootful, nullptr, false, nullptr, {"ordinal"},
       "_free binds to /System/Library/Frameworks/Foundation.framework/Foundation, which does not export it "
       "(/usr/lib/libSystem.B.dylib exports it)"},
      {"ImportOrdinalPastTheLibraries", "rootful", &kRootful,
       [](forge::Bytes& b) { b[forge::symbolEntry(b, "_malloc") + 7] = 9; }, true, nullptr, {"ordinal"},
       "_malloc names library ordinal 9 of 4"},
      {"ImportByDynamicLookup", "rootful", &kRootful,
       [](forge::Bytes& b) { b[forge::symbolEntry(b, "_malloc") + 7] = 0xfe; }, true, nullptr, {"ordinal"},
       "_malloc binds to dynamic lookup"},

      // Code signature.
      {"Unsigned", "unsigned", &kRootful, nullptr, false, nullptr, {"code-signature"}, "no LC_CODE_SIGNATURE"},
      {"CodeByteFlippedAfterSigning", "rootful", &kRootful, [](forge::Bytes& b) { b[0x4000] ^= 1; }, false, nullptr,
       {"cd-page-hash"}, "page 4 (file offset 0x4000)"},
      {"HeaderPaddingChangedAfterSigning", "rootless", &kRootless, [](forge::Bytes& b) { b[0x1000] = 0x5a; }, false,
       nullptr, {"cd-page-hash"}, "page 1 (file offset 0x1000)"},
      {"SuperBlobMagic", "rootful", &kRootful, [](forge::Bytes& b) { forge::putBe32(b, sigStart(b), 0xfade0cc1); },
       false, nullptr, {"code-signature"}, "SuperBlob magic is 0xfade0cc1"},
      {"CodeDirectoryMagic", "rootful", &kRootful, [](forge::Bytes& b) { forge::putBe32(b, cd(b), 0xfade0c03); }, false,
       nullptr, {"code-signature"}, "CodeDirectory magic"},
      {"CodeDirectoryOverrunsSuperBlob", "rootful", &kRootful,
       [](forge::Bytes& b) { forge::putBe32(b, cd(b) + 4, 0x10000); }, false, nullptr, {"code-signature"},
       "overruns the SuperBlob"},
      {"HashTypeSha1", "rootful", &kRootful, [](forge::Bytes& b) { b[cd(b) + 37] = 1; }, false, nullptr,
       {"cd-hash-type"}, "hash type 1"},
      {"PageSize16K", "rootful", &kRootful, [](forge::Bytes& b) { b[cd(b) + 39] = 14; }, false, nullptr,
       {"cd-page-size"}, "page size 2^14"},
      {"CodeLimitShort", "rootful", &kRootful,
       [](forge::Bytes& b) { forge::putBe32(b, cd(b) + 32, forge::be32(b, cd(b) + 32) - 16); }, false, nullptr,
       {"cd-code-limit"}, "is not the signed range"},
      {"CodeSlotsShort", "rootful", &kRootful,
       [](forge::Bytes& b) { forge::putBe32(b, cd(b) + 28, forge::be32(b, cd(b) + 28) - 1); }, false, nullptr,
       {"cd-code-limit"}, "code slots for a codeLimit of"},
      {"IdentifierEmpty", "rootful", &kRootful, [](forge::Bytes& b) { b[cd(b) + forge::be32(b, cd(b) + 20)] = 0; },
       false, nullptr, {"cd-identifier"}, "identifier is empty"},
      {"CodeDirectoryVersionOld", "rootful", &kRootful, [](forge::Bytes& b) { forge::putBe32(b, cd(b) + 8, 0x20300); },
       false, nullptr, {"cd-version"}, "version 0x20300 is below 0x20400"},
      {"ExecutableSegmentWrong", "rootful", &kRootful, [](forge::Bytes& b) { forge::putBe32(b, cd(b) + 76, 0x4000); },
       false, nullptr, {"cd-exec-segment"}, "is not __TEXT"},

      // Fat files: each slice must pass.
      {"FatWithABrokenSlice", "rootful", &kRootful,
       [](forge::Bytes& b) {
         forge::Bytes e = arm64eSlice(kRootful);
         renameLibrary(e);
         forge::resign(e);
         b = buildFat(e, b);
       },
       false, nullptr, {"install-name"}, "[arm64e] LC_ID_DYLIB"},
      {"FatArm64eSliceBelowItsMinimum", "rootful", &kRootful,
       [](forge::Bytes& b) {
         forge::Bytes e = arm64eSlice(kRootful);
         setMinimum(e, ROOTFUL_MIN_IOS);
         b = buildFat(e, b);
       },
       false, nullptr, {"min-ios"},
       std::string("[arm64e] minimum version ") + ROOTFUL_MIN_IOS + ", expected " + ROOTFUL_MIN_IOS_ARM64E + " for arm64e"},
      {"FatWithoutArm64", "rootful", &kRootful, [](forge::Bytes& b) { b = forge::fat({arm64eSlice(kRootful)}); }, false,
       nullptr, {"fat"}, "no arm64 slice"},
      {"FatHeaderDisagreesWithSlice", "rootful", &kRootful,
       [](forge::Bytes& b) {
         b = forge::fat({b});
         forge::putBe32(b, 12, 1);
       },
       false, nullptr, {"fat"}, "the fat header says arm64 (v8) but the slice's header says arm64"},
      {"FatTwoArm64Slices", "rootful", &kRootful, [](forge::Bytes& b) { b = forge::fat({b, b}); }, false, nullptr,
       {"fat"}, "a second slice for arm64"},

      // Chained fixups and binds: the slices as the build makes them, patched byte by byte.
      {"GoodFatRootfulArm64eBesideClassicArm64", "rootful", &kRootful,
       [](forge::Bytes& b) { b = buildFat(arm64eSlice(kRootful), b); }, false, nullptr, {}, ""},
      {"FixupsPointerFormatBackTo64", "rootless", &kRootless,
       [](forge::Bytes& b) {
         forge::Bytes e = arm64eSlice(kRootless);
         for (const chained::SegmentStarts& s : fixupsOf(e).starts) e.at(s.fileOffset + chained::STARTS_POINTER_FORMAT) = 2;
         forge::resign(e);
         b = buildFat(e, b);
       },
       false, nullptr, {"fixups"}, "[arm64e] __DATA_CONST has DYLD_CHAINED_PTR_64 (2), not DYLD_CHAINED_PTR_ARM64E (1)"},
      {"FixupsWithDyldInfoLeftIn", "rootless", &kRootless,
       [](forge::Bytes& b) {
         forge::Bytes e = arm64eSlice(kRootless);
         addEmptyDyldInfo(e);
         forge::resign(e);
         b = buildFat(e, b);
       },
       false, nullptr, {"fixups"}, "[arm64e] LC_DYLD_INFO_ONLY in an arm64e slice"},
      {"FixupsClassicInArm64e", "rootful", &kRootful,
       [](forge::Bytes& b) {
         forge::Bytes e = b;  // the arm64 slice with only its subtype and minimum changed
         forge::putLe32(e, 8, 0x80000002);
         setMinimum(e, ROOTFUL_MIN_IOS_ARM64E);
         b = buildFat(e, b);
       },
       // A classic link also calls its initialiser through __mod_init_func.
       false, nullptr, {"fixups", "initializers"}, "[arm64e] an arm64e slice without LC_DYLD_CHAINED_FIXUPS"},
      {"ChainsRebaseOutsideTheImage", "rootless", &kRootless,
       [](forge::Bytes& b) {
         forge::Bytes e = arm64eSlice(kRootless);
         std::size_t at = firstEntry(e, chained::Kind::Rebase);
         setBits(e, at, 0, 43, 0x7f00000000);  // DYLD_CHAINED_PTR_ARM64E rebase target
         forge::resign(e);
         b = buildFat(e, b);
       },
       false, nullptr, {"chains"}, "[arm64e] rebase at __DATA_CONST+0x28 (file offset 0x8028) targets 0x7f00000000"},
      {"ChainsBindOrdinalPastTheImports", "chained-fixups", &kRootless,
       [](forge::Bytes& b) { setBits(b, firstEntry(b, chained::Kind::Bind), 0, 24, 0x77); }, true, nullptr, {"chains"},
       "bind at __DATA_CONST+0x0 (file offset 0x8000) names import 119 of 6"},
      {"ChainsLeaveTheirPage", "chained-fixups", &kRootless,
       [](forge::Bytes& b) {
         macho::Image img = macho::parseImage({b.data(), b.size()});
         for (const chained::Fixup& x : chained::walkChains(img, chained::readFixups(img)))
           if (!x.entry.next) return setBits(b, x.fileOffset, 51, 12, 0xfff);  // the end of a chain, continued
       },
       true, nullptr, {"chains"}, "past the page's end"},
      {"ChainsImportOfNoLibrary", "chained-fixups", &kRootless,
       [](forge::Bytes& b) {
         chained::Fixups f = fixupsOf(b);
         b.at(f.range.offset + f.importsOffset) = 9;  // the first import's lib_ordinal
       },
       true, nullptr, {"chains"}, "import 0 (_malloc) names library ordinal 9 of 4 loaded libraries"},
      {"ChainsImportNameOutsideThePool", "rootless", &kRootless,
       [](forge::Bytes& b) {
         forge::Bytes e = arm64eSlice(kRootless);
         chained::Fixups f = fixupsOf(e);
         std::size_t at = f.range.offset + f.importsOffset;
         forge::putLe32(e, at, (forge::le32(e, at) & 0x1ff) | 0x7fffffu << 9);  // the first import's name_offset
         forge::resign(e);
         b = buildFat(e, b);
       },
       false, nullptr, {"chains"}, "[arm64e] import 0 names string 8388607, which does not lie in the symbol pool"},
      {"SameBindsUnreadableOpcodes", "rootful", &kRootful,
       [](forge::Bytes& b) {
         b.at(forge::le32(b, forge::command(b, 0x80000022) + 16)) = 0xe0;  // the first bind opcode: none such
         forge::resign(b);
         b = buildFat(arm64eSlice(kRootful), b);
       },
       false, nullptr, {"same-binds"}, "cannot read what the arm64 slice binds: bind has an unknown opcode 0xe0"},
      {"SameBindsOtherSymbols", "other-allocator", &kRootful,
       [](forge::Bytes& b) { b = buildFat(arm64eSlice(kRootful), b); }, false, nullptr, {"same-binds"},
       "_calloc is bound by the arm64 slice only"},

      // What each slice may hold (arm64e: nothing arm64e code authenticates; arm64: no FEAT_PAuth
      // instruction outside the hint space), and the arm64e slice first.
      {"GoodFatArm64eWithInitOffsets", "arm64e-rootless", &kRootless, arm64eFirst(), false, nullptr, {}, ""},
      {"Arm64eThreadLocal", "arm64e-thread-local", &kRootless, arm64eFirst(), false, nullptr, {"tlv"},
       "[arm64e] thread-local variables (__DATA,__thread_vars, __DATA,__thread_bss)"},
      {"Arm64eTlvDescriptorsFlag", "arm64e-rootless", &kRootless,
       arm64eFirst([](forge::Bytes& e) { forge::putLe32(e, 24, forge::le32(e, 24) | 0x800000); }), false, nullptr,
       {"tlv"}, "MH_HAS_TLV_DESCRIPTORS"},
      {"Arm64eConstantString", "arm64e-cfstring", &kRootless, arm64eFirst(), false, nullptr, {"cfstring"},
       "constant CFStrings in __DATA_CONST,__cfstring"},
      {"Arm64eObjectiveCClass", "arm64e-objc-class", &kRootless, arm64eFirst(), false, nullptr, {"objc"},
       "Objective-C metadata (__TEXT,__objc_methname, __DATA_CONST,__objc_classlist, __DATA_CONST,__objc_imageinfo, "
       "__DATA,__objc_const, __DATA,__objc_data)"},
      {"Arm64eGlobalBlock", "arm64e-global-block", &kRootless, arm64eFirst(), false, nullptr, {"global-blocks"},
       "imports __NSConcreteGlobalBlock"},
      {"Arm64eModTermFunc", "arm64e-mod-term-func", &kRootless, arm64eFirst(), false, nullptr, {"initializers"},
       "__DATA_CONST,__mod_term_func holds S_MOD_TERM_FUNC_POINTERS"},
      // ld64.lld-16 writes __init_offsets whenever it writes chained fixups; the section's type,
      // not its name, says how dyld calls what it holds.
      {"Arm64eInitializerPointersByType", "arm64e-rootless", &kRootless,
       arm64eFirst([](forge::Bytes& e) { e[sectionHeader(e, "__init_offsets") + 64] = 0x09; }), false, nullptr,
       {"initializers"}, "__TEXT,__init_offsets holds S_MOD_INIT_FUNC_POINTERS"},
      {"Arm64eExceptions", "arm64e-exceptions", &kRootless, arm64eFirst(), false, nullptr, {"cxx-runtime"},
       "imports C++ exception machinery (___cxa_allocate_exception, ___cxa_begin_catch, ___cxa_end_catch, "
       "___cxa_throw, ___gxx_personality_v0)"},
      {"Arm64eStaticDestructor", "arm64e-static-destructor", &kRootless, arm64eFirst(), false, nullptr,
       {"cxx-runtime"}, "imports ___cxa_atexit: a destructor handed to libSystem"},
      {"Arm64eOldAbi", "arm64e-rootless", &kRootless, arm64eFirst([](forge::Bytes& e) { forge::putLe32(e, 8, 2); }),
       false, nullptr, {"cpu"}, "[arm64e] arm64e cpusubtype 0x2 lacks the pointer-authentication ABI flag"},
      {"Arm64eAbiVersion1", "arm64e-rootless", &kRootless,
       arm64eFirst([](forge::Bytes& e) { forge::putLe32(e, 8, 0x81000002); }), false, nullptr, {"cpu"},
       "cpusubtype 0x81000002 names pointer-authentication ABI version 1"},
      {"FatArm64BeforeArm64e", "arm64e-rootless", &kRootless,
       [](forge::Bytes& b) { b = forge::fat({forge::readFile(fixture("rootless")), finished(b)}); }, false, nullptr,
       {"fat"}, "the arm64e slice is slice 2 of 2, after the arm64 slice 1"},
      {"PacInstructionInArm64", "pac-instruction", &kRootless, nullptr, false, nullptr, {"pac-instructions"},
       "1 non-hint pointer-authentication instruction, undefined on A8-A11 chips: paciza at 0x"},
      {"PacInstructionInTheArm64SliceOfAFat", "pac-instruction", &kRootless,
       [](forge::Bytes& b) { b = forge::fat({finished(forge::readFile(fixture("arm64e-rootless"))), b}); },
       false, nullptr, {"pac-instructions"}, "[arm64] 1 non-hint pointer-authentication instruction"},
      {"PacInstructionAllowedInArm64e", "pac-instruction", &kRootless,
       [](forge::Bytes& b) { b = forge::fat({finished(b), forge::readFile(fixture("rootless"))}); }, false,
       nullptr, {}, ""},
      {"SectionPastTheEnd", "rootless", &kRootless,
       [](forge::Bytes& b) { forge::putLe32(b, sectionHeader(b, "__text") + 40, 0x7fffffff); }, true, nullptr, {"file"},
       "section __TEXT,__text (file offset 0x4000, 2147483647 bytes) extends past the end of the file"},
      {"Arm64eUnwindInfoUnreadable", "arm64e-rootless", &kRootless,
       arm64eFirst([](forge::Bytes& e) { forge::putLe32(e, forge::le32(e, sectionHeader(e, "__unwind_info") + 48), 2); }),
       false, nullptr, {"cxx-runtime"}, "unreadable __TEXT,__unwind_info: version 2, not 1"},
      {"PacInstructionsCountedFirstFiveShown", "rootless", &kRootless,
       [](forge::Bytes& b) {
         std::size_t text = forge::le32(b, sectionHeader(b, "__text") + 48);
         for (std::size_t i = 0; i < 7; ++i) forge::putLe32(b, text + 4 * i, 0xdac123e0);  // paciza x0
       },
       true, nullptr, {"pac-instructions"},
       "7 non-hint pointer-authentication instructions, undefined on A8-A11 chips: paciza at 0x4000 (__TEXT,__text), "
       "paciza at 0x4004 (__TEXT,__text), paciza at 0x4008 (__TEXT,__text), paciza at 0x400c (__TEXT,__text), "
       "paciza at 0x4010 (__TEXT,__text), and 2 more"},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MachOCase. Without it, failures would print the struct as raw bytes.
void PrintTo(const MachOCase& c, std::ostream* os) { *os << c.name; }

class MachOTable : public ::testing::TestWithParam<MachOCase> {};

TEST_P(MachOTable, FailsExactlyItsCheck) {
  const MachOCase& c = GetParam();
  // Read anew for each row, so one row's patch cannot leak into another.
  forge::Bytes bytes = forge::readFile(fixture(c.base));
  if (c.patch) c.patch(bytes);
  // Has to come after the patch: signing first would leave the patched page with an old hash, and
  // cd-page-hash would fail too.
  if (c.resign) forge::resign(bytes);
  MachOExpectations e = expectationsFor(*c.variant);
  if (c.adjust) c.adjust(e);
  Report r = checkMachO({bytes.data(), bytes.size()}, e);
  // The message carries the whole report, because the set of names alone does not tell which slice
  // or value was at fault.
  EXPECT_EQ(r.failedChecks(), c.fails) << describe(r);
  if (!c.message.empty()) {
    EXPECT_TRUE(mentions(r, c.message)) << "no problem mentions: " << c.message << "\n" << describe(r);
  }
}

// Names each test after its row instead of its index, so inserting a row does not rename the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, MachOTable, ::testing::ValuesIn(machoCases()),
                         [](const auto& info) { return info.param.name; });

// Code that throws and catches shows in the imports, the exception tables and both unwind formats
// (the fixture is built without frame pointers, so some of its unwinding is in DWARF); each is
// one line of the cxx-runtime check.
TEST(Arm64eSlice, ExceptionsShowInImportsTablesAndBothUnwindFormats) {
  forge::Bytes b = forge::readFile(fixture("arm64e-exceptions"));
  arm64eFirst()(b);
  Report r = checkMachO({b.data(), b.size()}, expectationsFor(kRootless));
  EXPECT_EQ(r.failedChecks(), std::set<std::string>{"cxx-runtime"}) << describe(r);
  EXPECT_EQ(r.problems().size(), 5u) << describe(r);
  for (const char* line : {"imports C++ exception machinery (", "imports the C++ runtime's vtables or typeinfo (__ZTIi)",
                           "exception tables in __TEXT,__gcc_except_tab", "__TEXT,__unwind_info lists 1 personality routine",
                           "__TEXT,__eh_frame has 1 CIE with a personality routine (augmentation 'P')"})
    EXPECT_TRUE(mentions(r, line)) << line << "\n" << describe(r);
}

// ---- the package table ----------------------------------------------------------------------------

struct Package {
  std::vector<std::pair<std::string, std::string>> control;
  std::vector<forge::TarMember> files;
  std::vector<forge::TarMember> scripts;  // beside the control file

  forge::TarMember& file(const std::string& path) {
    for (auto& f : files)
      if (f.path == path) return f;
    throw std::runtime_error("no member " + path);
  }
  void drop(const std::string& path) {
    std::erase_if(files, [&](const forge::TarMember& f) { return f.path == path; });
  }
  std::string& field(const std::string& name) {
    for (auto& [k, v] : control)
      if (k == name) return v;
    throw std::runtime_error("no field " + name);
  }
  // Installed-Size "auto" is what dpkg-gencontrol would count for these files: each file in whole
  // KiB rounded up, every other member (and DEBIAN/) one.
  std::string controlText() const {
    std::uint64_t kib = 1;
    for (const auto& list : {files, scripts})
      for (const auto& f : list) kib += f.type == '0' ? (f.data.size() + 1023) / 1024 : 1;
    std::string s;
    for (const auto& [k, v] : control) s += k + ": " + (k == "Installed-Size" && v == "auto" ? std::to_string(kib) : v) + "\n";
    return s;
  }
};

std::string text(const std::string& path) {
  forge::Bytes b = forge::readFile(path);
  return std::string(b.begin(), b.end());
}

const std::string kTweaks = "Library/MobileSubstrate/DynamicLibraries/";
const std::string kPanes = "Library/PreferenceLoader/Preferences/";
const std::string kHelper = "usr/libexec/fernloop/fernloop-root";
const std::string kHelperBytes = "a root helper's bytes";

// A package laid out as the real one must be, built by hand so that each row can break one thing.
Package standardPackage(const Variant& v) {
  Package p;
  p.control = {{"Package", "org.fernloop.fixture"}, {"Name", "Fixture"}, {"Version", "1.0-1"},
               {"Architecture", v.architecture}, {"Description", "A fixture"}, {"Maintainer", "FernLoop <dev@fernloop.invalid>"},
               {"Author", "FernLoop <dev@fernloop.invalid>"}, {"Section", "Tweaks"},
               {"Homepage", "https://fernloop.invalid/"}, {"Icon", "https://fernloop.invalid/icon.png"},
               {"Depiction", "https://fernloop.invalid/depiction.html"}, {"SileoDepiction", "https://fernloop.invalid/sileo.json"},
               {"Installed-Size", "auto"},
               {"Depends", "mobilesubstrate (>= 0.9.5000), preferenceloader, ws.hbang.common (>= " + v.cephei + "), firmware (>= " + v.minIos + ")"}};
  std::string pre = v.layout == Layout::Rootless ? "var/jb/" : "";
  p.scripts.push_back(forge::file("preinst", 0755, "#!/" + pre + "bin/sh\nexit 0\n"));
  auto dir = [&](const std::string& d) { p.files.push_back(forge::directory(d)); };
  dir("");
  if (!pre.empty()) {
    dir("var/");
    dir("var/jb/");
  }
  dir(pre + "Library/");
  dir(pre + "Library/MobileSubstrate/");
  dir(pre + kTweaks);
  forge::Bytes dylib = forge::readFile(fixture(v.dir));
  p.files.push_back(forge::file(pre + kTweaks + "Fixture.dylib", 0755, std::string(dylib.begin(), dylib.end())));
  p.files.push_back(forge::file(pre + kTweaks + "Fixture.plist", 0644, text(FIXTURE_SOURCES "/Fixture.plist")));
  dir(pre + "Library/PreferenceLoader/");
  dir(pre + kPanes);
  p.files.push_back(forge::file(pre + kPanes + "Fixture.plist", 0644, text(FIXTURE_SOURCES "/FixturePane.plist")));
  dir(pre + "usr/");
  dir(pre + "usr/libexec/");
  dir(pre + "usr/libexec/fernloop/");
  p.files.push_back(forge::file(pre + kHelper, 04755, kHelperBytes));
  return p;
}

DebExpectations debExpectationsFor(const Variant& v) {
  return {v.layout, v.architecture, v.minIos, v.cephei, "Fixture", forge::readFile(fixture(v.dir)),
          std::vector<std::uint8_t>(kHelperBytes.begin(), kHelperBytes.end())};
}

struct DebCase {
  std::string name;
  const Variant* variant;
  // Called without a null check, unlike MachOCase::patch, so the good rows pass an empty lambda
  // and not nullptr.
  std::function<void(Package&)> change;
  std::set<std::string> fails;
  std::string message;
};

// These are rootful paths; a rootless row has to write var/jb/ itself. kTweaks must be defined
// above them, since globals in one source file are initialised in order of definition.
const std::string kDylib = kTweaks + "Fixture.dylib", kFilter = kTweaks + "Fixture.plist";

const std::vector<DebCase>& debCases() {
  static const std::vector<DebCase> cases = {
      {"GoodRootful", &kRootful, [](Package&) {}, {}, ""},
      {"GoodRootless", &kRootless, [](Package&) {}, {}, ""},
      {"GoodWithPaneImages", &kRootful,
       [](Package& p) {
         p.files.push_back(forge::directory(kPanes + "Fixture/"));
         p.files.push_back(forge::file(kPanes + "Fixture/icon@2x.png", 0644, "png"));
       },
       {}, ""},

      // Control fields.
      {"NoAuthor", &kRootful, [](Package& p) { std::erase_if(p.control, [](auto& f) { return f.first == "Author"; }); },
       {"control"}, "field Author is missing"},
      {"EmptyDescription", &kRootful, [](Package& p) { p.field("Description") = ""; }, {"control"},
       "field Description is missing or empty"},
      {"SectionNotTweaks", &kRootful, [](Package& p) { p.field("Section") = "Utilities"; }, {"control"},
       "Section is \"Utilities\""},
      {"PackageNameUpperCase", &kRootful, [](Package& p) { p.field("Package") = "org.FernLoop"; }, {"control"},
       "is not a package name"},
      {"ArchitectureOfTheOtherLayout", &kRootful, [](Package& p) { p.field("Architecture") = "iphoneos-arm64"; },
       {"architecture"}, "Architecture is iphoneos-arm64, expected iphoneos-arm"},
      {"NoSubstrateDependency", &kRootful,
       [](Package& p) { p.field("Depends") = "preferenceloader, ws.hbang.common (>= 1.17), firmware (>= 11.0)"; }, {"depends"},
       "Depends lacks mobilesubstrate"},
      {"NoPreferenceLibraryDependency", &kRootless,
       [](Package& p) { p.field("Depends") = "mobilesubstrate, preferenceloader, firmware (>= 15.0)"; }, {"depends"},
       "Depends lacks ws.hbang.common"},
      {"NoPreferenceLoaderDependency", &kRootless,
       [](Package& p) { p.field("Depends") = "mobilesubstrate, ws.hbang.common (>= 2.0), firmware (>= 15.0)"; }, {"depends"},
       "Depends lacks preferenceloader"},
      {"CepheiOfTheOtherLayout", &kRootful,
       [](Package& p) { p.field("Depends") = "mobilesubstrate, preferenceloader, ws.hbang.common (>= 2.0), firmware (>= 11.0)"; },
       {"depends"}, "ws.hbang.common (>= 2.0), expected ws.hbang.common (>= 1.17)"},
      {"CepheiUnversioned", &kRootless,
       [](Package& p) { p.field("Depends") = "mobilesubstrate, preferenceloader, ws.hbang.common, firmware (>= 15.0)"; },
       {"depends"}, "expected ws.hbang.common (>= 2.0)"},
      {"FirmwareOfTheOtherLayout", &kRootful,
       [](Package& p) { p.field("Depends") = "mobilesubstrate, preferenceloader, ws.hbang.common (>= 1.17), firmware (>= 15.0)"; },
       {"depends"}, "firmware (>= 15.0), expected firmware (>= 11.0)"},
      {"MaintainerWithoutAddress", &kRootful, [](Package& p) { p.field("Maintainer") = "FernLoop"; }, {"fields"},
       "Maintainer \"FernLoop\" has no e-mail address"},
      {"NoSileoDepiction", &kRootless,
       [](Package& p) { std::erase_if(p.control, [](auto& f) { return f.first == "SileoDepiction"; }); }, {"fields"},
       "SileoDepiction is \"\""},
      {"IconNotAnAddress", &kRootful, [](Package& p) { p.field("Icon") = "icon.png"; }, {"fields"}, "Icon is \"icon.png\""},
      {"InstalledSizeOneShort", &kRootless,
       [](Package& p) {
         Package counted = p;
         std::string text = counted.controlText();
         std::size_t at = text.find("Installed-Size: ") + 16;
         p.field("Installed-Size") = std::to_string(std::stoul(text.substr(at)) - 1);
       },
       {"fields"}, "KiB; the package's files take"},
      {"InstalledSizeOfTheDylibAlone", &kRootful,
       [](Package& p) { p.field("Installed-Size") = std::to_string((p.file(kDylib).data.size() + 1023) / 1024); }, {"fields"},
       "Installed-Size is"},

      // The preinst.
      {"NoPreinst", &kRootful, [](Package& p) { p.scripts.clear(); }, {"preinst"}, "no preinst"},
      {"PreinstOfTheOtherLayout", &kRootless, [](Package& p) { p.scripts[0].data = "#!/bin/sh\nexit 0\n"; }, {"preinst"},
       "not #!/var/jb/bin/sh"},
      {"PreinstNotExecutable", &kRootful, [](Package& p) { p.scripts[0].mode = 0644; }, {"preinst"}, "mode 0644"},

      // Owners and modes.
      {"DylibOwnedByMobile", &kRootful,
       [](Package& p) {
         auto& f = p.file(kDylib);
         f.uid = f.gid = 501;
         f.uname = f.gname = "mobile";
       },
       {"owner"}, "/Library/MobileSubstrate/DynamicLibraries/Fixture.dylib is owned by 501/501"},
      {"DirectoryGroupStaff", &kRootless, [](Package& p) { p.file("var/jb/Library/").gname = "staff"; }, {"owner"},
       "(root/staff)"},
      {"DylibNotExecutable", &kRootful, [](Package& p) { p.file(kDylib).mode = 0644; }, {"mode"}, "mode 0644, not 0755"},
      {"FilterExecutable", &kRootful, [](Package& p) { p.file(kFilter).mode = 0755; }, {"mode"}, "mode 0755, not 0644"},
      {"PaneWritableByAll", &kRootful, [](Package& p) { p.file(kPanes + "Fixture.plist").mode = 0666; }, {"mode"},
       "mode 0666"},
      {"DirectoryGroupWritable", &kRootful, [](Package& p) { p.file(kTweaks).mode = 0775; }, {"mode"},
       "directory /Library/MobileSubstrate/DynamicLibraries has mode 0775"},
      {"HelperNotSetUserId", &kRootful, [](Package& p) { p.file(kHelper).mode = 0755; }, {"mode"},
       "/usr/libexec/fernloop/fernloop-root has mode 0755, not 4755"},
      {"HelperSetGroupIdToo", &kRootless, [](Package& p) { p.file("var/jb/" + kHelper).mode = 06755; }, {"mode"},
       "has mode 6755, not 4755"},
      {"HelperWritableByItsGroup", &kRootful, [](Package& p) { p.file(kHelper).mode = 04775; }, {"mode"}, "mode 4775"},
      {"HelperOwnedByMobile", &kRootful,
       [](Package& p) {
         auto& f = p.file(kHelper);
         f.uid = f.gid = 501;
         f.uname = f.gname = "mobile";
       },
       {"owner"}, "/usr/libexec/fernloop/fernloop-root is owned by 501/501"},

      // Paths.
      {"DylibInAnotherFolder", &kRootful,
       [](Package& p) {
         p.file(kTweaks).path = "Library/TweakInject/";
         p.file(kDylib).path = "Library/TweakInject/Fixture.dylib";
         p.file(kFilter).path = "Library/TweakInject/Fixture.plist";
       },
       {"path"}, "no /Library/MobileSubstrate/DynamicLibraries/Fixture.dylib"},
      {"RootlessFileOutsideVarJb", &kRootless,
       [](Package& p) {
         p.files.push_back(forge::directory("Library/"));
         p.files.push_back(forge::file("Library/Fixture.txt", 0644, "x"));
       },
       {"path"}, "unexpected file /Library/Fixture.txt (outside var/jb/)"},
      {"RootlessPackageInRootfulPlaces", &kRootless,
       [](Package& p) {
         Package rootful = standardPackage(kRootful);
         p.files = rootful.files;
       },
       {"path"}, "no /var/jb/Library/MobileSubstrate/DynamicLibraries/Fixture.dylib"},
      {"NoFilter", &kRootful, [](Package& p) { p.drop(kFilter); }, {"path"}, "no /" + kFilter},
      {"NoHelper", &kRootless, [](Package& p) { p.drop("var/jb/" + kHelper); }, {"path"}, "no /var/jb/" + kHelper},
      {"RootlessHelperInRootfulPlace", &kRootless,
       [](Package& p) {
         p.files.push_back(forge::directory("usr/"));
         p.files.push_back(forge::directory("usr/libexec/"));
         p.files.push_back(forge::directory("usr/libexec/fernloop/"));
         p.file("var/jb/" + kHelper).path = kHelper;
       },
       {"path"}, "unexpected file /usr/libexec/fernloop/fernloop-root (outside var/jb/)"},
      {"PaneOutsidePreferenceLoader", &kRootful,
       [](Package& p) {
         p.files.push_back(forge::directory("Library/PreferenceBundles/"));
         p.file(kPanes + "Fixture.plist").path = "Library/PreferenceBundles/Fixture.plist";
       },
       {"path"}, "unexpected file /Library/PreferenceBundles/Fixture.plist"},
      {"SymbolicLink", &kRootful, [](Package& p) { p.files.push_back(forge::file(kTweaks + "Other.dylib", 0777, "Fixture.dylib", '2')); },
       {"path"}, "is a symbolic link"},

      // What the files hold.
      {"DylibDiffersByOneByte", &kRootful, [](Package& p) { p.file(kDylib).data[0x4000] ^= 1; }, {"content"},
       "first difference at offset 0x4000"},
      {"DylibOfTheOtherVariant", &kRootful,
       [](Package& p) {
         forge::Bytes other = forge::readFile(fixture("rootless"));
         p.file(kDylib).data.assign(other.begin(), other.end());
       },
       {"content"}, "differs from the checked dylib"},
      {"HelperDiffersByOneByte", &kRootful, [](Package& p) { p.file(kHelper).data[0] ^= 1; }, {"content"},
       "differs from the checked helper"},
      {"FilterWithoutSettings", &kRootful,
       [](Package& p) { p.file(kFilter).data = "{ Filter = { Bundles = ( \"com.apple.springboard\" ); }; }"; }, {"filter"},
       "does not name com.apple.Preferences"},
  };
  return cases;
}

void PrintTo(const DebCase& c, std::ostream* os) { *os << c.name; }

class DebTable : public ::testing::TestWithParam<DebCase> {};

TEST_P(DebTable, FailsExactlyItsCheck) {
  const DebCase& c = GetParam();
  Package p = standardPackage(*c.variant);
  c.change(p);
  std::string deb = forge::deb(p.controlText(), p.files, p.scripts);
  std::string path = forge::writeTemp(c.name + ".deb", forge::Bytes(deb.begin(), deb.end()));
  Report r = checkDeb(path, debExpectationsFor(*c.variant));
  EXPECT_EQ(r.failedChecks(), c.fails) << describe(r);
  if (!c.message.empty()) {
    EXPECT_TRUE(mentions(r, c.message)) << "no problem mentions: " << c.message << "\n" << describe(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DebTable, ::testing::ValuesIn(debCases()), [](const auto& info) { return info.param.name; });

TEST(DebFiles, NotAPackage) {
  std::string path = forge::writeTemp("garbage.deb", bytesOf("!<arch>\nthis is not a package\n"));
  Report r = checkDeb(path, debExpectationsFor(kRootful));
  EXPECT_EQ(r.failedChecks(), std::set<std::string>{"deb"}) << describe(r);
}

// The fixture packages are made by dpkg-deb with xz, as the real ones are.
// A package checked without a helper must hold none.
TEST(DebFiles, AHelperNobodyExpectsIsUnexpected) {
  Package p = standardPackage(kRootful);
  std::string deb = forge::deb(p.controlText(), p.files, p.scripts);
  DebExpectations e = debExpectationsFor(kRootful);
  e.helper.clear();
  Report r = checkDeb(forge::writeTemp("unexpected-helper.deb", forge::Bytes(deb.begin(), deb.end())), e);
  EXPECT_TRUE(r.failedChecks().count("path") && mentions(r, "unexpected file /" + kHelper)) << describe(r);
}

TEST(DebFiles, DpkgBuiltPackageCarriesExactlyItsOwnDylib) {
  DebExpectations bare = debExpectationsFor(kRootless);
  bare.helper.clear();
  Report good = checkDeb(FIXTURES "/rootless.deb", bare);
  EXPECT_TRUE(good.ok()) << describe(good);
  DebExpectations other = bare;
  other.dylib = forge::readFile(fixture("rootful"));
  Report r = checkDeb(FIXTURES "/rootless.deb", other);
  EXPECT_EQ(r.failedChecks(), std::set<std::string>{"content"}) << describe(r);
}

// ---- a program for the phone: the root helper ------------------------------------------------------

#ifdef PHONE_HELPER
// The helper as built, then broken one way per row: each fails its own checks.
TEST(Executable, TheHelperPassesAndEachBreakFailsItsCheck) {
  MachOExpectations e;
  e.minIos = *macho::parseVersion("11.0");
  e.stubs = loadStubs(PHONE_HELPER_STUB);
  forge::Bytes helper = forge::readFile(PHONE_HELPER);
  Report good = checkExecutable(helper, e);
  EXPECT_TRUE(good.ok()) << describe(good);

  // The first LC_MAIN's entry offset, as lld lays it out: found by its command number.
  auto commandAt = [&](std::uint32_t cmd) {
    for (std::size_t off = 32; off + 8 <= helper.size() && off < 32 + 0x2000;) {
      std::uint32_t c = helper[off] | helper[off + 1] << 8 | helper[off + 2] << 16 | std::uint32_t(helper[off + 3]) << 24;
      std::uint32_t size = helper[off + 4] | helper[off + 5] << 8 | helper[off + 6] << 16 | std::uint32_t(helper[off + 7]) << 24;
      if (c == cmd) return off;
      if (size == 0) break;
      off += size;
    }
    return std::size_t(0);
  };
  struct Case {
    const char* name;
    std::function<void(forge::Bytes&)> change;
    std::set<std::string> fails;
  } const cases[] = {
      {"aCodeByteChanged", [](forge::Bytes& b) { b[0x4000] ^= 1; }, {"cd-page-hash"}},
      // The header lies in the first page, whose hash changes with it.
      {"aLibrary", [](forge::Bytes& b) { b[12] = 6; }, {"filetype", "cd-page-hash"}},
      {"arm64e", [](forge::Bytes& b) { b[8] = 2, b[11] = 0x80; }, {"cpu", "undefined", "cd-page-hash"}},
      {"noEntry", [&](forge::Bytes& b) { b[commandAt(0x80000028)] = 0x77; }, {"entry", "cd-page-hash"}},
      {"notPositionIndependent", [](forge::Bytes& b) { b[26] &= ~0x20; }, {"pie", "cd-page-hash"}},
  };
  for (const Case& c : cases) {
    forge::Bytes broken = helper;
    c.change(broken);
    Report r = checkExecutable(broken, e);
    EXPECT_EQ(r.failedChecks(), c.fails) << c.name << "\n" << describe(r);
  }
  // A dylib is no program, and a program built for another iOS is the wrong one.
  Report dylib = checkExecutable(forge::readFile(fixture("rootful")), e);
  EXPECT_TRUE(dylib.failedChecks().count("filetype") && dylib.failedChecks().count("entry")) << describe(dylib);
  MachOExpectations later = e;
  later.minIos = *macho::parseVersion("15.0");
  EXPECT_EQ(checkExecutable(helper, later).failedChecks(), std::set<std::string>{"min-ios"});
  MachOExpectations noStub = e;
  noStub.stubs.clear();
  EXPECT_TRUE(checkExecutable(helper, noStub).failedChecks().count("undefined"));
}
#endif

// ---- the command line -----------------------------------------------------------------------------

struct CheckerRun {
  // The exit code, or -1 if the process did not exit normally, such as when a signal ended it.
  int status;
  std::vector<std::string> lines;
};

CheckerRun checker(const std::vector<std::string>& args) {
  test::Command command;
  command.program = FERNLOOP_CHECKER;
  command.args = args;
  command.mergeErr = true;
  test::Result done = test::run(command);
  CheckerRun r{done.status, {}};
  std::stringstream in(done.out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

std::vector<std::string> machoArgs(const std::string& file, const Variant& v) {
  // The order matters to RefusesCommandLinesItCannotRun, which replaces element 5: macho is 0, the
  // file 1, --install-name and its value 2 and 3, --min-ios and its value 4 and 5.
  std::vector<std::string> a{"macho", file, "--install-name", v.installName, "--min-ios", v.minIos,
                             "--exports", FIXTURE_SOURCES "/fixture.map", "--stubs", FIXTURE_SOURCES "/stubs",
                             "--stubs", std::string(FIXTURE_SOURCES "/stubs/") + v.dir};
  // One --rpath per entry, in the variant's order, because the checker compares the order too.
  for (const std::string& r : v.rpaths) a.insert(a.end(), {"--rpath", r});
  return a;
}

std::size_t count(const CheckerRun& r, const std::string& prefix) {
  // rfind with position 0 matches only at the start of a line. The trailing space in "FAIL " keeps
  // the closing "FAILED ..." line out of the count.
  return std::count_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(CommandLine, ExitsZeroAndSaysWhatItSawOnAGoodDylib) {
  CheckerRun r = checker(machoArgs(fixture("rootless"), kRootless));
  // Fatal, so a failing run prints its lines once instead of adding an error for each expectation
  // below.
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.lines);
  EXPECT_EQ(count(r, "FAIL "), 0u);
  EXPECT_EQ(count(r, "note: CodeDirectory version 0x20400"), 1u) << ::testing::PrintToString(r.lines);
  EXPECT_EQ(r.lines.back(), "OK " + fixture("rootless"));
}

TEST(CommandLine, OneLinePerProblem) {
  forge::Bytes b = forge::readFile(fixture("rootful"));
  b[0x4000] ^= 1;       // one page
  renameLibrary(b);     // and the install name, in page 0
  std::string path = forge::writeTemp("two-faults.dylib", b);
  CheckerRun r = checker(machoArgs(path, kRootful));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count(r, "FAIL cd-page-hash: page 0 "), 1u) << ::testing::PrintToString(r.lines);
  EXPECT_EQ(count(r, "FAIL cd-page-hash: page 4 "), 1u);
  EXPECT_EQ(count(r, "FAIL install-name: "), 1u);
  EXPECT_EQ(count(r, "FAIL "), 3u);
  EXPECT_EQ(r.lines.back(), "FAILED " + path + ": 3 problems");

  CheckerRun deb = checker({"deb", FIXTURES "/rootful.deb", "--layout", "rootful", "--dylib", fixture("rootful"),
                     "--architecture", "iphoneos-arm64", "--firmware", "11.0", "--cephei", "1.17"});
  EXPECT_EQ(deb.status, 1);
  EXPECT_EQ(count(deb, "FAIL architecture: "), 1u) << ::testing::PrintToString(deb.lines);
}

TEST(CommandLine, RefusesCommandLinesItCannotRun) {
  std::vector<std::string> good = machoArgs(fixture("rootful"), kRootful);
  auto without = [&](const std::string& key) {
    std::vector<std::string> a;
    for (std::size_t i = 0; i < good.size(); ++i) {
      if (good[i] == key) ++i;
      else a.push_back(good[i]);
    }
    return a;
  };
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = good;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  std::vector<std::vector<std::string>> bad = {
      without("--stubs"), without("--exports"), without("--install-name"),
      with({"--min-ios", "11.0"}), with({"--colour"}), with({"--no-such", "x"}), with({"--min-ios-arm64e", "twelve"}),
      {"macho"}, {"elf", fixture("rootful")},
      {"deb", FIXTURES "/rootful.deb", "--layout", "sideways", "--dylib", fixture("rootful"), "--architecture", "a", "--firmware", "11.0", "--cephei", "1.17"},
      {"deb", FIXTURES "/rootful.deb", "--layout", "rootful", "--dylib", fixture("rootful"), "--architecture", "a", "--cephei", "1.17"},
      {"deb", FIXTURES "/rootful.deb", "--layout", "rootful", "--dylib", fixture("rootful"), "--architecture", "a", "--firmware", "11.0"},
  };
  {
    std::vector<std::string> a = good;
    a[5] = "eleven";  // --min-ios value
    bad.push_back(a);
  }
  for (const auto& args : bad) {
    CheckerRun r = checker(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args) << ::testing::PrintToString(r.lines);
  }
}

}  // namespace
