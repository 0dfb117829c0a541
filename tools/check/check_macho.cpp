// check_macho.cpp — a tweak dylib checked against its variant: file type and CPU, platform and
// minimum iOS, install name, libraries and rpaths, exported and imported symbols, signature.
#include <algorithm>
#include <map>
#include <set>

#include "check.h"
#include "macho.h"
#include "signature.h"
#include "slice_rules.h"

namespace fernloop::check {
namespace {

using namespace macho;

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string list(const std::vector<std::string>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + quoted(v[i]);
  return s + "]";
}

// arm64 slices link against the arm64-ios stubs, arm64e against arm64e-ios ones.
std::string tapiTarget(const Image& img) {
  return (img.cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E ? "arm64e-ios" : "arm64-ios";
}

void checkHeader(const Image& img, bool inFat, Report& r) {
  std::uint32_t sub = img.cpusubtype & ~CPU_SUBTYPE_MASK;
  r.note("Mach-O 64-bit, filetype " + std::to_string(img.filetype) + ", cputype " + hex(img.cputype) + " cpusubtype " +
         hex(img.cpusubtype) + " (" + cpuName(img.cputype, img.cpusubtype) + "), flags " + hex(img.flags));
  if (img.cputype != CPU_TYPE_ARM64) {
    r.fail("cpu", "cputype " + hex(img.cputype) + " cpusubtype " + hex(img.cpusubtype) + " (" +
                      cpuName(img.cputype, img.cpusubtype) + ") is not arm64 (CPU_TYPE_ARM64 " + hex(CPU_TYPE_ARM64) + ")");
  } else if (sub == CPU_SUBTYPE_ARM64E && !inFat) {
    r.fail("cpu", "thin arm64e (cpusubtype " + hex(img.cpusubtype) +
                      "): arm64 processes cannot load it; an arm64e slice belongs in a fat file beside the arm64 one");
  } else if (sub != CPU_SUBTYPE_ARM64_ALL && sub != CPU_SUBTYPE_ARM64_V8 && sub != CPU_SUBTYPE_ARM64E) {
    r.fail("cpu", "arm64 cpusubtype " + hex(img.cpusubtype) + " is none of ALL (0), V8 (1), E (2)");
  } else if (sub == CPU_SUBTYPE_ARM64E && img.cpusubtype != CPU_SUBTYPE_ARM64E_PTRAUTH_ABI_V0) {
    // dyld of iOS 12-13 wants the old ABI, an exact 2 with threaded fixups: a different build, not made.
    const std::string want =
        ", expected " + hex(CPU_SUBTYPE_ARM64E_PTRAUTH_ABI_V0) + " (the pointer-authentication ABI, version 0)";
    if (!(img.cpusubtype & CPU_SUBTYPE_PTRAUTH_ABI))
      r.fail("cpu", "arm64e cpusubtype " + hex(img.cpusubtype) + " lacks the pointer-authentication ABI flag " +
                        hex(CPU_SUBTYPE_PTRAUTH_ABI) + ": the old ABI of iOS 12-13" + want);
    else if (std::uint32_t version = (img.cpusubtype >> 24) & 0xf)
      r.fail("cpu", "arm64e cpusubtype " + hex(img.cpusubtype) + " names pointer-authentication ABI version " +
                        std::to_string(version) + want);
    else
      r.fail("cpu", "arm64e cpusubtype " + hex(img.cpusubtype) + " carries capability bits " +
                        hex(img.cpusubtype & CPU_SUBTYPE_MASK & ~CPU_SUBTYPE_PTRAUTH_ABI) + want);
  }
  if (img.filetype != MH_DYLIB)
    r.fail("filetype", "filetype " + std::to_string(img.filetype) + " is not MH_DYLIB (" + std::to_string(MH_DYLIB) + ")");
}

void checkPlatform(const Image& img, const MachOExpectations& e, Report& r) {
  if (img.versions.empty()) {
    r.fail("platform", "no LC_BUILD_VERSION or LC_VERSION_MIN_IPHONEOS: the platform is unknown");
    return;
  }
  if (img.versions.size() > 1) r.fail("platform", std::to_string(img.versions.size()) + " platform load commands, not one");
  const VersionCommand& v = img.versions.front();
  bool ios = v.cmd == LC_BUILD_VERSION ? v.platform == PLATFORM_IOS : v.cmd == LC_VERSION_MIN_IPHONEOS;
  r.note(loadCommandName(v.cmd) + (v.cmd == LC_BUILD_VERSION ? " platform " + std::to_string(v.platform) : "") +
         ", minimum " + versionString(v.minos) + ", sdk " + versionString(v.sdk));
  if (!ios)
    r.fail("platform", loadCommandName(v.cmd) +
                           (v.cmd == LC_BUILD_VERSION ? " names platform " + std::to_string(v.platform) : "") +
                           ", not iOS (LC_BUILD_VERSION platform 2 or LC_VERSION_MIN_IPHONEOS)");
  bool arm64e = (img.cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E;
  std::uint32_t want = arm64e && e.minIosArm64e ? e.minIosArm64e : e.minIos;
  if (v.minos != want)
    r.fail("min-ios", "minimum version " + versionString(v.minos) + ", expected " + versionString(want) +
                          (arm64e ? " for arm64e" : ""));
}

void checkNames(const Image& img, const MachOExpectations& e, Report& r) {
  if (img.ids.size() != 1)
    r.fail("install-name", std::to_string(img.ids.size()) + " LC_ID_DYLIB commands, not one");
  else if (img.ids[0] != e.installName)
    r.fail("install-name", "LC_ID_DYLIB " + quoted(img.ids[0]) + ", expected " + quoted(e.installName));

  std::set<std::string> allowed;
  for (const Stub& s : e.stubs) allowed.insert(s.installName);
  std::set<std::string> loaded;
  for (const Dylib& d : img.dylibs) {
    if (!allowed.count(d.name))
      r.fail("load-dylib", loadCommandName(d.cmd) + " " + quoted(d.name) + " is none of the allowed libraries");
    if (!loaded.insert(d.name).second) r.fail("load-dylib", quoted(d.name) + " is loaded twice");
  }

  if (img.rpaths != e.rpaths) {
    std::vector<std::string> missing, extra;
    for (const std::string& p : e.rpaths)
      if (std::find(img.rpaths.begin(), img.rpaths.end(), p) == img.rpaths.end()) missing.push_back(p);
    for (const std::string& p : img.rpaths)
      if (std::find(e.rpaths.begin(), e.rpaths.end(), p) == e.rpaths.end()) extra.push_back(p);
    std::string why = !missing.empty() ? "missing " + list(missing) : "";
    if (!extra.empty()) why += (why.empty() ? "" : ", ") + std::string("unexpected ") + list(extra);
    if (why.empty()) why = "order differs";
    r.fail("rpath", "LC_RPATH " + list(img.rpaths) + ", expected " + list(e.rpaths) + ": " + why);
  }
}

void compareExports(const std::vector<std::string>& found, const std::string& source, const MachOExpectations& e,
                    Report& r) {
  std::set<std::string> have(found.begin(), found.end()), want(e.exports.begin(), e.exports.end());
  for (const std::string& n : want)
    if (!have.count(n)) r.fail("exports", "missing export " + n + " (" + source + ")");
  for (const std::string& n : have)
    if (!want.count(n)) r.fail("exports", "unexpected export " + n + " (" + source + ")");
}

void checkSymbols(const Image& img, const MachOExpectations& e, Report& r) {
  // Without a readable symbol table the imports cannot be checked, and the trie is all there is
  // to say what is exported.
  std::vector<Symbol> symbols;
  bool symbolsRead = img.symtab.has_value();
  try {
    symbols = readSymbols(img);
  } catch (const Malformed& m) {
    r.fail("symbols", std::string("unreadable symbol table: ") + m.what());
    symbolsRead = false;
  }
  if (!img.symtab) r.fail("symbols", "no LC_SYMTAB");

  // Exports: dyld binds through the trie; the symbol table's view must say the same.
  std::vector<std::string> defined;
  for (const Symbol& s : symbols)
    if (s.exportedDefinition()) defined.push_back(s.name);
  if (img.exportTrie) {
    try {
      std::vector<std::string> trie = readExportTrie(img.bytes, *img.exportTrie);
      r.note("export trie: " + std::to_string(trie.size()) + " names");
      compareExports(trie, "export trie", e, r);
    } catch (const Malformed& m) {
      r.fail("exports", std::string("unreadable export trie: ") + m.what());
    }
  } else {
    r.note("no export trie; exports read from the symbol table only");
  }
  if (symbolsRead) compareExports(defined, "symbol table", e, r);

  // Imports: each undefined symbol must come from an allowed stub, and under the two-level
  // namespace from the very library its ordinal names.
  const std::string target = tapiTarget(img);
  std::map<std::string, const Stub*> byName;
  for (const Stub& s : e.stubs) byName.emplace(s.installName, &s);
  bool twoLevel = img.flags & MH_TWOLEVEL;
  r.note(std::string(twoLevel ? "two-level" : "flat") + " namespace; stubs read for " + target);
  std::size_t undefinedCount = 0;
  for (const Symbol& s : symbols) {
    if (!s.undefined()) continue;
    ++undefinedCount;
    if (s.value != 0) {
      r.fail("undefined", s.name + " is a common symbol (size " + std::to_string(s.value) + "), which no library provides");
      continue;
    }
    std::vector<const Stub*> providers;
    for (const Stub& st : e.stubs)
      if (st.exports(target, s.name)) providers.push_back(&st);
    if (providers.empty()) {
      r.fail("undefined", s.name + " is not exported by any allowed stub");
      continue;
    }
    if (!twoLevel) continue;
    std::uint8_t ord = s.libraryOrdinal();
    std::string where = " (" + providers.front()->installName + " exports it)";
    if (ord == SELF_LIBRARY_ORDINAL || ord == EXECUTABLE_ORDINAL || ord == DYNAMIC_LOOKUP_ORDINAL) {
      const char* what = ord == SELF_LIBRARY_ORDINAL ? "this library itself" : ord == EXECUTABLE_ORDINAL ? "the main executable" : "dynamic lookup";
      r.fail("ordinal", s.name + " binds to " + what + where);
    } else if (ord > img.dylibs.size()) {
      r.fail("ordinal", s.name + " names library ordinal " + std::to_string(ord) + " of " + std::to_string(img.dylibs.size()) + where);
    } else {
      const std::string& lib = img.dylibs[ord - 1].name;
      auto it = byName.find(lib);
      if (it != byName.end() && !it->second->exports(target, s.name))
        r.fail("ordinal", s.name + " binds to " + lib + ", which does not export it" + where);
    }
  }
  r.note(std::to_string(undefinedCount) + " undefined symbols, " + std::to_string(defined.size()) + " defined externals");
}

void checkImage(Bytes bytes, const MachOExpectations& e, bool inFat, Report& r) {
  Image img;
  try {
    img = parseImage(bytes);
  } catch (const Malformed& m) {
    r.fail("file", m.what());
    return;
  }
  checkHeader(img, inFat, r);
  checkPlatform(img, e, r);
  checkNames(img, e, r);
  checkSymbols(img, e, r);
  checkSliceContents(img, r);
  checkCodeSignature(img, r);
}

void checkFat(Bytes file, const MachOExpectations& e, Report& r) {
  std::vector<FatSlice> slices;
  try {
    slices = parseFat(file);
  } catch (const Malformed& m) {
    r.fail("file", std::string("fat file: ") + m.what());
    return;
  }
  r.note("fat file of " + std::to_string(slices.size()) + " slices");
  checkSliceOrder(slices, r);
  std::set<std::pair<std::uint32_t, std::uint32_t>> cpus;
  bool plainArm64 = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans{{0, 8 + slices.size() * (be32(file, 0) == FAT_MAGIC_64 ? 32 : 20)}};
  for (const FatSlice& s : slices) {
    std::string name = cpuName(s.cputype, s.cpusubtype);
    r.setScope("[" + name + "] ");
    std::uint32_t sub = s.cpusubtype & ~CPU_SUBTYPE_MASK;
    if (s.cputype == CPU_TYPE_ARM64 && sub != CPU_SUBTYPE_ARM64E) plainArm64 = true;
    if (!cpus.insert({s.cputype, sub}).second) r.fail("fat", "a second slice for " + name);
    if (s.align > 31 || s.offset % (std::uint64_t(1) << s.align))
      r.fail("fat", "slice offset " + hex(s.offset) + " is not aligned to 2^" + std::to_string(s.align));
    if (!fits(file, s.offset, s.size)) {
      r.fail("fat", "slice (" + hex(s.offset) + ", " + std::to_string(s.size) + " bytes) lies outside the file");
      continue;
    }
    for (auto [o, n] : spans)
      if (s.offset < o + n && o < s.offset + s.size) r.fail("fat", "slice overlaps the fat header or another slice");
    spans.emplace_back(s.offset, s.size);
    Bytes slice = file.subspan(s.offset, s.size);
    if (slice.size() >= 12 && (le32(slice, 4) != s.cputype || le32(slice, 8) != s.cpusubtype))
      r.fail("fat", "the fat header says " + name + " but the slice's header says " + cpuName(le32(slice, 4), le32(slice, 8)));
    checkImage(slice, e, true, r);
  }
  r.setScope("");
  if (!plainArm64) r.fail("fat", "no arm64 slice: A8-A11 devices would load nothing");
}

}  // namespace

Report checkMachO(Bytes file, const MachOExpectations& e) {
  Report r;
  if (isFat(file))
    checkFat(file, e, r);
  else
    checkImage(file, e, false, r);
  return r;
}

}  // namespace fernloop::check
