// arm64e_test.cpp — fernloop-arm64e on real lld output: chain entries encoded by hand from the
// layouts of <mach-o/fixup-chains.h>, decoded and encoded both ways; the reader against
// llvm-objdump-16; the fixtures' arm64e inputs finished and read back by the decoder, by
// fernloop-check inside the fat file the build makes and by llvm-objdump-16; the inputs it must
// refuse; the same bytes every time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "chained.h"
#include "forge.h"
#include "macho.h"
#include "runner.h"

using namespace fernloop::check;
using chained::Entry;
using chained::Kind;

namespace {

std::string fixture(const std::string& dir, const std::string& name = "Fixture.dylib") {
  return std::string(FIXTURES) + "/" + dir + "/" + name;
}

test::Result run(const std::string& program, const std::vector<std::string>& args) {
  test::Command c;
  c.program = program;
  c.args = args;
  return test::run(c);
}

test::Result arm64e(const std::vector<std::string>& args) { return run(FERNLOOP_ARM64E, args); }

// The input converted by the program, which must succeed.
forge::Bytes converted(const std::string& input, const std::string& name) {
  std::string out = forge::tempDir() + "/" + name;
  test::Result r = arm64e({"slice", input, out});
  if (r.status != 0) throw std::runtime_error("fernloop-arm64e slice " + input + " failed: " + r.err);
  return forge::readFile(out);
}

struct Chains {
  macho::Image image;
  chained::Fixups fixups;
  std::vector<chained::Fixup> entries;
};

Chains chainsOf(const forge::Bytes& b) {
  Chains c;
  c.image = macho::parseImage({b.data(), b.size()});
  c.fixups = chained::readFixups(c.image);
  c.entries = chained::walkChains(c.image, c.fixups);
  return c;
}

// ---- chain entries known by hand ------------------------------------------------------------------

Entry rebase(std::uint64_t target, std::uint8_t high8, std::uint32_t next) {
  Entry e;
  e.target = target;
  e.high8 = high8;
  e.next = next;
  return e;
}
Entry bind(std::uint32_t ordinal, std::int64_t addend, std::uint32_t next) {
  Entry e;
  e.kind = Kind::Bind;
  e.ordinal = ordinal;
  e.addend = addend;
  e.next = next;
  return e;
}
Entry auth(Kind kind, std::uint64_t targetOrOrdinal, std::uint16_t diversity, bool addrDiv, std::uint8_t key,
           std::uint32_t next) {
  Entry e;
  e.kind = kind;
  if (kind == Kind::AuthRebase)
    e.target = targetOrOrdinal;
  else
    e.ordinal = std::uint32_t(targetOrOrdinal);
  e.diversity = diversity;
  e.addrDiv = addrDiv;
  e.key = key;
  e.next = next;
  return e;
}

struct KnownEntry {
  const char* name;
  std::uint16_t format;
  std::uint64_t raw;
  Entry entry;
};

// Each raw value is the sum of its fields shifted to the bit positions the header gives.
const KnownEntry kKnownEntries[] = {
    // DYLD_CHAINED_PTR_64: as lld writes them (the first two are entries of the fixtures).
    {"64 rebase", chained::PTR_64, 0x4014 | 2ull << 51, rebase(0x4014, 0, 2)},
    {"64 bind with addend", chained::PTR_64, 1ull << 63 | 2ull << 51 | 8ull << 24 | 2, bind(2, 8, 2)},
    {"64 rebase high8", chained::PTR_64, 0xabull << 36 | 0x8000, rebase(0x8000, 0xab, 0)},
    {"64 widest", chained::PTR_64, 1ull << 63 | 0xfffull << 51 | 0xffull << 24 | 0xffffff, bind(0xffffff, 255, 0xfff)},
    // DYLD_CHAINED_PTR_ARM64E.
    {"arm64e rebase", chained::PTR_ARM64E, 0x4014 | 1ull << 51, rebase(0x4014, 0, 1)},
    {"arm64e rebase widest", chained::PTR_ARM64E, 0x3fffffffffffffff, rebase(0x7ffffffffff, 0xff, 0x7ff)},
    {"arm64e bind", chained::PTR_ARM64E, 1ull << 62 | 1ull << 51 | 0xfa0ull << 32 | 5, bind(5, 4000, 1)},
    {"arm64e bind negative addend", chained::PTR_ARM64E, 1ull << 62 | 0x7fff8ull << 32 | 0xffff, bind(0xffff, -8, 0)},
    {"arm64e bind lowest addend", chained::PTR_ARM64E, 1ull << 62 | 0x40000ull << 32, bind(0, -0x40000, 0)},
    {"arm64e auth rebase", chained::PTR_ARM64E, 1ull << 63 | 3ull << 51 | 2ull << 49 | 1ull << 48 | 0x1234ull << 32 | 0x4000,
     auth(Kind::AuthRebase, 0x4000, 0x1234, true, 2, 3)},
    {"arm64e auth bind", chained::PTR_ARM64E, 3ull << 62 | 0xbeefull << 32 | 7, auth(Kind::AuthBind, 7, 0xbeef, false, 0, 0)},
    // DYLD_CHAINED_PTR_ARM64E_USERLAND24: 24-bit ordinals, the rest as ARM64E.
    {"userland24 rebase", chained::PTR_ARM64E_USERLAND24, 0xc000 | 4ull << 51, rebase(0xc000, 0, 4)},
    {"userland24 bind", chained::PTR_ARM64E_USERLAND24, 1ull << 62 | 2ull << 51 | 1ull << 32 | 0x123456, bind(0x123456, 1, 2)},
    {"userland24 auth bind", chained::PTR_ARM64E_USERLAND24, 3ull << 62 | 3ull << 49 | 0xabcdef,
     auth(Kind::AuthBind, 0xabcdef, 0, false, 3, 0)},
};

TEST(ChainEntries, KnownAnswersBothWays) {
  for (const KnownEntry& k : kKnownEntries) {
    EXPECT_EQ(chained::decode(k.format, k.raw), k.entry) << k.name;
    EXPECT_EQ(chained::encode(k.format, k.entry), k.raw) << k.name << ": " << std::hex << chained::encode(k.format, k.entry);
  }
}

TEST(ChainEntries, EncodingRefusesWhatDoesNotFit) {
  Entry wideOrdinal = bind(0x10000, 0, 0);
  EXPECT_EQ(chained::encode(chained::PTR_ARM64E_USERLAND24, wideOrdinal), 1ull << 62 | 0x10000);
  struct Case {
    const char* name;
    std::uint16_t format;
    Entry entry;
    const char* message;
  } cases[] = {
      {"addend too wide", chained::PTR_ARM64E, bind(1, 0x40000, 0), "addend 262144 does not fit in the signed 19 bits"},
      {"addend too low", chained::PTR_ARM64E, bind(1, -0x40001, 0), "addend -262145 does not fit"},
      {"64 addend", chained::PTR_64, bind(1, 256, 0), "addend 0x100 does not fit in the 8 bits"},
      {"64 negative addend", chained::PTR_64, bind(1, -1, 0), "is negative"},
      {"16-bit ordinal", chained::PTR_ARM64E, wideOrdinal, "ordinal 0x10000 does not fit in the 16 bits"},
      {"next", chained::PTR_ARM64E, rebase(0, 0, 0x800), "next 0x800 does not fit in the 11 bits"},
      {"rebase target", chained::PTR_ARM64E, rebase(1ull << 43, 0, 0), "target 0x80000000000 does not fit in the 43 bits"},
      {"64 rebase target", chained::PTR_64, rebase(1ull << 36, 0, 0), "does not fit in the 36 bits"},
      {"auth rebase target", chained::PTR_ARM64E, auth(Kind::AuthRebase, 1ull << 32, 0, false, 0, 0), "does not fit in the 32 bits"},
      {"auth in 64", chained::PTR_64, auth(Kind::AuthBind, 1, 0, false, 0, 0), "do not exist in DYLD_CHAINED_PTR_64"},
      {"field of another kind", chained::PTR_ARM64E, [] { Entry e = rebase(8, 0, 0); e.ordinal = 1; return e; }(),
       "fields of another kind"},
      {"format not encoded", 3, rebase(0, 0, 0), "pointer format 3 is not a format encoded here"},
  };
  for (const Case& c : cases) {
    try {
      std::uint64_t raw = chained::encode(c.format, c.entry);
      ADD_FAILURE() << c.name << " encoded as " << std::hex << raw;
    } catch (const Malformed& m) {
      EXPECT_NE(std::string(m.what()).find(c.message), std::string::npos) << c.name << ": " << m.what();
    }
  }
}

TEST(ChainEntries, DecodingRefusesBitsThatMustBeZero) {
  struct Case {
    const char* name;
    std::uint16_t format;
    std::uint64_t raw;
  } cases[] = {
      {"64 bind reserved", chained::PTR_64, 1ull << 63 | 1ull << 40},
      {"64 rebase reserved", chained::PTR_64, 1ull << 45},
      {"arm64e bind zero field", chained::PTR_ARM64E, 1ull << 62 | 1ull << 20},
      {"arm64e auth bind zero field", chained::PTR_ARM64E, 3ull << 62 | 1ull << 31},
      {"userland24 bind zero field", chained::PTR_ARM64E_USERLAND24, 1ull << 62 | 1ull << 28},
      {"unknown format", 9, 0},
  };
  for (const Case& c : cases) EXPECT_THROW(chained::decode(c.format, c.raw), Malformed) << c.name;
  // What is zero in ARM64E is ordinal in USERLAND24.
  EXPECT_EQ(chained::decode(chained::PTR_ARM64E_USERLAND24, 1ull << 62 | 1ull << 20).ordinal, 1u << 20);
}

// ---- the reader against llvm-objdump-16 ----------------------------------------------------------

struct ObjdumpFixup {
  std::string type, symbol;
  std::uint64_t pointer = 0, addend = 0, target = 0;
};

// llvm-objdump-16 --dyld-info: one line per fixup of a DYLD_CHAINED_PTR_64 image.
std::map<std::uint64_t, ObjdumpFixup> objdumpFixups(const std::string& file) {
  test::Result r = run("llvm-objdump-16", {"--macho", "--dyld-info", file});
  if (r.status != 0) throw std::runtime_error("llvm-objdump-16 --dyld-info failed: " + r.err);
  std::map<std::uint64_t, ObjdumpFixup> out;
  std::regex line(R"(^\S+\s+\S+\s+0x([0-9A-Fa-f]+)\s+0x([0-9A-Fa-f]+)\s+(bind|rebase)\s+(.*)$)");
  std::stringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    ObjdumpFixup f;
    f.pointer = std::stoull(m[2], nullptr, 16);
    f.type = m[3];
    std::stringstream rest(m[4].str());
    if (f.type == "bind") {
      std::string addend, dylib;
      rest >> addend >> dylib >> f.symbol;
      f.addend = std::stoull(addend, nullptr, 16);
    } else {
      std::string target;
      rest >> target;
      f.target = std::stoull(target, nullptr, 16);
    }
    out[std::stoull(m[1], nullptr, 16)] = f;
  }
  return out;
}

TEST(Reader, AgreesWithObjdumpOnTheFixtures) {
  for (const std::string dir : {"arm64e-rootful", "arm64e-rootless", "chained-fixups"}) {
    std::map<std::uint64_t, ObjdumpFixup> expected = objdumpFixups(fixture(dir));
    Chains c = chainsOf(forge::readFile(fixture(dir)));
    ASSERT_EQ(c.entries.size(), expected.size()) << dir;
    std::size_t rebases = 0, addends = 0;
    for (const chained::Fixup& x : c.entries) {
      SCOPED_TRACE(dir + " at " + hex(x.vmOffset));
      ASSERT_EQ(expected.count(x.vmOffset), 1u);
      const ObjdumpFixup& o = expected.at(x.vmOffset);
      EXPECT_EQ(x.raw, o.pointer);
      if (x.entry.kind == Kind::Bind) {
        ASSERT_EQ(o.type, "bind");
        const chained::Import& imp = c.fixups.imports.at(x.entry.ordinal);
        EXPECT_EQ(imp.name, o.symbol);
        EXPECT_EQ(std::uint64_t(x.entry.addend + imp.addend), o.addend);  // objdump shows the two added
        addends += o.addend != 0;
      } else {
        ASSERT_EQ(o.type, "rebase");
        EXPECT_EQ(x.entry.target, o.target);
        ++rebases;
      }
    }
    EXPECT_GE(rebases, 3u) << dir;  // the fixture's tables, so that each path is exercised
    EXPECT_GE(addends, 2u) << dir;
  }
}

// ---- the finishing step on the fixtures ----------------------------------------------------------

struct Variant {
  std::string dir, installName, minIos, minIosArm64e;
  std::vector<std::string> rpaths;
};

std::vector<std::string> splitBars(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, '|');)
    if (!item.empty()) out.push_back(item);
  return out;
}

const Variant kVariants[] = {
    {"rootful", ROOTFUL_INSTALL_NAME, ROOTFUL_MIN_IOS, ROOTFUL_MIN_IOS_ARM64E, splitBars(ROOTFUL_RPATHS)},
    {"rootless", ROOTLESS_INSTALL_NAME, ROOTLESS_MIN_IOS, ROOTLESS_MIN_IOS_ARM64E, splitBars(ROOTLESS_RPATHS)},
};

// Every entry keeps what it points at; only the format's bits move. Apart from the subtype, the
// formats, the entries and the signature, no byte changes.
void expectSameFixupsInArm64e(const forge::Bytes& in, const forge::Bytes& out, std::uint16_t format) {
  ASSERT_EQ(out.size(), in.size());
  Chains a = chainsOf(in), b = chainsOf(out);
  EXPECT_EQ(b.image.cpusubtype, 0x80000002u);
  ASSERT_EQ(b.fixups.starts.size(), a.fixups.starts.size());
  std::vector<bool> mayDiffer(in.size(), false);
  auto allow = [&](std::uint64_t off, std::uint64_t len) { std::fill_n(mayDiffer.begin() + std::ptrdiff_t(off), len, true); };
  allow(8, 4);
  for (std::size_t i = 0; i < b.fixups.starts.size(); ++i) {
    EXPECT_EQ(a.fixups.starts[i].pointerFormat, chained::PTR_64);
    EXPECT_EQ(b.fixups.starts[i].pointerFormat, format);
    EXPECT_EQ(b.fixups.starts[i].pageStarts, a.fixups.starts[i].pageStarts);
    allow(b.fixups.starts[i].fileOffset + chained::STARTS_POINTER_FORMAT, 2);
  }
  std::uint64_t base = chained::imageBase(a.image);
  ASSERT_EQ(b.entries.size(), a.entries.size());
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const Entry &x = a.entries[i].entry, &y = b.entries[i].entry;
    SCOPED_TRACE("entry at " + hex(a.entries[i].fileOffset));
    EXPECT_EQ(b.entries[i].fileOffset, a.entries[i].fileOffset);
    EXPECT_EQ(y.kind, x.kind);
    EXPECT_EQ(y.next * 8, x.next * 4);
    EXPECT_EQ(y.target, format == chained::PTR_ARM64E_USERLAND24 && x.kind == Kind::Rebase ? x.target - base : x.target);
    EXPECT_EQ(y.high8, x.high8);
    EXPECT_EQ(y.ordinal, x.ordinal);
    EXPECT_EQ(y.addend, x.addend);
    allow(a.entries[i].fileOffset, 8);
  }
  macho::Range sig = a.image.codeSignatures.at(0);
  allow(sig.offset, sig.size);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == out[i]) continue;
    ++changed;
    EXPECT_TRUE(mayDiffer[i]) << "byte " << hex(i) << " changed";
  }
  EXPECT_GT(changed, 0u);
}

TEST(Slice, KeepsEveryEntryAndChangesNothingElse) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.dir);
    forge::Bytes in = forge::readFile(fixture("arm64e-" + v.dir));
    expectSameFixupsInArm64e(in, converted(fixture("arm64e-" + v.dir), v.dir + ".dylib"), chained::PTR_ARM64E);
  }
  // The rootless fixture's pointers lie in two segments, each of which gets the new format.
  EXPECT_EQ(chainsOf(forge::readFile(fixture("arm64e-rootless"))).fixups.starts.size(), 2u);
}

TEST(Slice, ImportsBeyondSixteenBitOrdinalsTakeUserland24) {
  std::string input = fixture("many-imports", "Many.dylib");
  forge::Bytes in = forge::readFile(input), out = converted(input, "many.dylib");
  expectSameFixupsInArm64e(in, out, chained::PTR_ARM64E_USERLAND24);
  Chains c = chainsOf(out);
  EXPECT_EQ(c.fixups.imports.size(), 65536u);
  std::uint32_t highest = 0;
  for (const chained::Fixup& x : c.entries)
    if (x.entry.kind == Kind::Bind) highest = std::max(highest, x.entry.ordinal);
  EXPECT_EQ(highest, 65535u);
}

std::vector<std::string> checkerArgs(const std::string& file, const Variant& v) {
  std::vector<std::string> a{"macho", file, "--install-name", v.installName, "--min-ios", v.minIos,
                             "--min-ios-arm64e", v.minIosArm64e, "--exports", FIXTURE_SOURCES "/fixture.map",
                             "--stubs", FIXTURE_SOURCES "/stubs", "--stubs", std::string(FIXTURE_SOURCES "/stubs/") + v.dir};
  for (const std::string& r : v.rpaths) a.insert(a.end(), {"--rpath", r});
  return a;
}

// As the build makes the dylib: the arm64e slice first, then the arm64 one.
TEST(Slice, PassesTheCheckerInTheFatFileTheBuildMakes) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.dir);
    std::string slice = forge::tempDir() + "/" + v.dir + "-arm64e.dylib", fat = forge::tempDir() + "/" + v.dir + "-fat.dylib";
    ASSERT_EQ(arm64e({"slice", fixture("arm64e-" + v.dir), slice}).status, 0);
    ASSERT_EQ(arm64e({"fat", fat, slice, fixture(v.dir)}).status, 0);
    test::Result r = run(FERNLOOP_CHECKER, checkerArgs(fat, v));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nOK " + fat + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("note: [arm64e] chained fixups of __DATA: DYLD_CHAINED_PTR_ARM64E"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("note: binds: arm64 5 names"), std::string::npos) << r.out;

    // The arm64 slice as it came from lld fails there: it is no arm64e slice.
    std::string unfinished = forge::tempDir() + "/" + v.dir + "-unfinished.dylib";
    forge::Bytes lld = forge::readFile(fixture("arm64e-" + v.dir));
    forge::putLe32(lld, 8, 0x80000002);
    forge::resign(lld);
    forge::writeFile(unfinished + ".slice", lld);
    ASSERT_EQ(arm64e({"fat", unfinished, unfinished + ".slice", fixture(v.dir)}).status, 0);
    test::Result bad = run(FERNLOOP_CHECKER, checkerArgs(unfinished, v));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("FAIL fixups: [arm64e] __DATA has DYLD_CHAINED_PTR_64 (2)"), std::string::npos) << bad.out;
  }
}

TEST(Slice, ObjdumpReadsItsFormat) {
  std::string out = forge::tempDir() + "/objdump.dylib";
  ASSERT_EQ(arm64e({"slice", fixture("arm64e-rootless"), out}).status, 0);
  test::Result r = run("llvm-objdump-16", {"--macho", "--chained-fixups", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::size_t formats = 0;
  for (std::size_t at = r.out.find("pointer_format = "); at != std::string::npos; at = r.out.find("pointer_format = ", at + 1)) {
    ++formats;
    EXPECT_EQ(r.out.compare(at, 44, "pointer_format = 1 (DYLD_CHAINED_PTR_ARM64E)"), 0) << r.out.substr(at, 60);
  }
  EXPECT_EQ(formats, 2u) << r.out;
  // The imports it lists are the input's.
  test::Result before = run("llvm-objdump-16", {"--macho", "--chained-fixups", fixture("arm64e-rootless")});
  auto imports = [](const std::string& text) { return text.substr(text.find("dyld chained import")); };
  EXPECT_EQ(imports(r.out), imports(before.out));
}

TEST(Slice, SameBytesEveryTime) {
  forge::Bytes first = converted(fixture("arm64e-rootless"), "once.dylib"), second = converted(fixture("arm64e-rootless"), "twice.dylib");
  EXPECT_TRUE(first == second);
  std::string slice = forge::tempDir() + "/once.dylib", a = forge::tempDir() + "/fat-a.dylib", b = forge::tempDir() + "/fat-b.dylib";
  ASSERT_EQ(arm64e({"fat", a, slice, fixture("rootless")}).status, 0);
  ASSERT_EQ(arm64e({"fat", b, slice, fixture("rootless")}).status, 0);
  EXPECT_TRUE(forge::readFile(a) == forge::readFile(b));
}

TEST(Fat, SlicesInTheGivenOrderAtSixteenKiBBoundaries) {
  forge::Bytes e = converted(fixture("arm64e-rootful"), "order-arm64e.dylib"), plain = forge::readFile(fixture("rootful"));
  std::string fat = forge::tempDir() + "/order.dylib";
  ASSERT_EQ(arm64e({"fat", fat, forge::tempDir() + "/order-arm64e.dylib", fixture("rootful")}).status, 0);
  forge::Bytes f = forge::readFile(fat);
  ASSERT_GE(f.size(), 48u);
  EXPECT_EQ(forge::be32(f, 0), 0xcafebabeu);
  EXPECT_EQ(forge::be32(f, 4), 2u);
  std::size_t end = 48;
  const forge::Bytes* slices[] = {&e, &plain};
  for (std::size_t i = 0; i < 2; ++i) {
    std::size_t arch = 8 + 20 * i, offset = forge::be32(f, arch + 8), size = forge::be32(f, arch + 12);
    EXPECT_EQ(forge::be32(f, arch), forge::le32(*slices[i], 4));
    EXPECT_EQ(forge::be32(f, arch + 4), forge::le32(*slices[i], 8));
    EXPECT_EQ(forge::be32(f, arch + 16), 14u);
    EXPECT_EQ(offset % 16384, 0u);
    ASSERT_EQ(size, slices[i]->size());
    EXPECT_TRUE(std::equal(slices[i]->begin(), slices[i]->end(), f.begin() + std::ptrdiff_t(offset)));
    EXPECT_TRUE(std::all_of(f.begin() + std::ptrdiff_t(end), f.begin() + std::ptrdiff_t(offset), [](auto c) { return c == 0; }));
    EXPECT_LT(offset - end, 16384u);
    end = offset + size;
  }
  EXPECT_EQ(f.size(), end);
}

// ---- what it refuses -----------------------------------------------------------------------------

struct Refusal {
  std::string name;
  std::function<forge::Bytes()> input;
  std::string message;
};

// The first chain entry with a next, its next made odd: the entry it reaches lies 4 bytes off.
forge::Bytes oddNext() {
  forge::Bytes b = forge::readFile(fixture("arm64e-rootless"));
  for (const chained::Fixup& x : chainsOf(b).entries)
    if (x.entry.next) {
      b.at(x.fileOffset + 6) |= 0x08;  // bit 51, the lowest of next
      forge::resign(b);
      return b;
    }
  throw std::runtime_error("no chain of two entries");
}

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> cases = {
      {"OddNext", oddNext,
       "misaligned pointer: the chain entry at __DATA_CONST+0x0 (file offset 0x8000) has next 3 (4-byte strides)"},
      {"AlreadyArm64e", [] { return converted(fixture("arm64e-rootless"), "already.dylib"); },
       "already arm64e (cpusubtype 0x80000002) (file offset 0x8)"},
      {"ClassicDyldInfo", [] { return forge::readFile(fixture("rootful")); },
       "has LC_DYLD_INFO_ONLY (classic dyld info), which an arm64e slice must not: link with -fixup_chains"},
      {"Truncated",
       [] {
         forge::Bytes b = forge::readFile(fixture("arm64e-rootless"));
         b.resize(b.size() / 2);
         return b;
       },
       "not a readable 64-bit Mach-O: segment __DATA_CONST"},
      {"FatInput", [] { return forge::fat({forge::readFile(fixture("arm64e-rootless"))}); }, "a fat file, not a thin arm64 dylib"},
      {"ChainsAlreadyInAnotherFormat",
       [] {
         forge::Bytes b = forge::readFile(fixture("arm64e-rootless"));
         for (const chained::SegmentStarts& s : chainsOf(b).fixups.starts) b.at(s.fileOffset + chained::STARTS_POINTER_FORMAT) = 1;
         return b;
       },
       "__DATA_CONST's chains are in DYLD_CHAINED_PTR_ARM64E, not DYLD_CHAINED_PTR_64"},
  };
  return cases;
}

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refuses, WithOneLineAndNoOutput) {
  const Refusal& c = GetParam();
  std::string in = forge::writeTemp(c.name + ".in.dylib", c.input());
  std::string dir = forge::tempDir() + "/" + c.name;
  std::filesystem::create_directory(dir);
  test::Result r = arm64e({"slice", in, dir + "/out.dylib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("fernloop-arm64e: " + in + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "something was written beside OUT";
}

INSTANTIATE_TEST_SUITE_P(Cases, Refuses, ::testing::ValuesIn(refusals()), [](const auto& info) { return info.param.name; });

TEST(Fat, RefusesTwoSlicesOfOneKindAndWhatIsNoSlice) {
  std::string dir = forge::tempDir() + "/fat-refusals";
  std::filesystem::create_directory(dir);
  std::string garbage = forge::writeTemp("garbage.dylib", forge::Bytes(64, 0x5a));
  struct Case {
    std::vector<std::string> slices;
    std::string file, message;
  } cases[] = {
      {{fixture("rootful"), fixture("rootless")}, fixture("rootless"), "a second slice for arm64"},
      {{fixture("rootful"), garbage}, garbage, "not a 64-bit little-endian Mach-O"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"fat", dir + "/out.dylib"};
    args.insert(args.end(), c.slices.begin(), c.slices.end());
    test::Result r = arm64e(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fernloop-arm64e: " + c.file + ": " + c.message + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

TEST(CommandLine, ExitsTwoWithTheUsageForWhatItCannotRun) {
  std::vector<std::vector<std::string>> bad = {
      {}, {"slice", "in"}, {"slice", "in", "out", "more"}, {"fat", "out"}, {"thin", "in", "out"},
  };
  for (const auto& args : bad) {
    test::Result r = arm64e(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: fernloop-arm64e slice IN OUT"), std::string::npos) << r.err;
  }
  test::Result missing = arm64e({"slice", forge::tempDir() + "/no-such.dylib", forge::tempDir() + "/never.dylib"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
