// check_macho.cpp — a tweak dylib checked against its variant: file type and CPU, platform and
// minimum iOS, install name, libraries and rpaths, exported and imported symbols, fixups, signature.
#include <algorithm>
#include <map>
#include <set>

#include "bind_opcodes.h"
#include "chained.h"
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

void checkHeader(const Image& img, bool inFat, Report& r, std::uint32_t filetype = MH_DYLIB) {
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
  if (img.filetype != filetype) {
    const char* want = filetype == MH_EXECUTE ? "MH_EXECUTE" : "MH_DYLIB";
    r.fail("filetype", "filetype " + std::to_string(img.filetype) + " is not " + want + " (" + std::to_string(filetype) + ")");
  }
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

// ---- chained fixups and binds: the fixups, chains and same-binds checks ----------------------------

bool isArm64eImage(const Image& img) {
  return img.cputype == CPU_TYPE_ARM64 && (img.cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E;
}

// At most a handful of lines per kind of fault: one wrong rebase is seldom alone.
class Capped {
 public:
  Capped(Report& r, std::string check, std::string what) : r_(r), check_(std::move(check)), what_(std::move(what)) {}
  void fail(const std::string& message) {
    if (++count_ <= kLines) r_.fail(check_, message);
  }
  ~Capped() {
    if (count_ > kLines) r_.fail(check_, std::to_string(count_ - kLines) + " more " + what_);
  }

 private:
  static constexpr std::size_t kLines = 4;
  Report& r_;
  std::string check_, what_;
  std::size_t count_ = 0;
};

bool insideSegments(const Image& img, std::uint64_t vmaddr) {
  for (const Segment& s : img.segments)
    if (vmaddr >= s.vmaddr && vmaddr - s.vmaddr < s.vmsize) return true;
  return false;
}

// An arm64e slice must carry chained fixups in an arm64e format: with LC_DYLD_INFO dyld reads the
// old threaded rebases of arm64e's first ABI and fails on ordinary opcodes. Any slice's chains must
// decode and point where dyld can bind them.
void checkChainedFixups(const Image& img, Report& r) {
  const bool arm64e = isArm64eImage(img);
  if (arm64e) {
    if (img.chainedFixups.empty())
      r.fail("fixups", "an arm64e slice without LC_DYLD_CHAINED_FIXUPS: dyld would read its fixups as the old threaded format");
    for (const DyldInfo& d : img.dyldInfo)
      r.fail("fixups", loadCommandName(d.cmd) + " in an arm64e slice: dyld would read its rebases as the old threaded format");
  }
  if (img.chainedFixups.empty()) {
    if (!arm64e) r.note("no chained fixups");
    return;
  }
  chained::Fixups f;
  try {
    f = chained::readFixups(img);
  } catch (const Malformed& m) {
    r.fail(arm64e ? "fixups" : "chains", std::string("unreadable chained fixups: ") + m.what());
    return;
  }
  r.note("chained fixups: " + std::to_string(f.imports.size()) + " imports (" + chained::importsFormatName(f.importsFormat) +
         "), " + std::to_string(f.starts.size()) + " of " + std::to_string(f.segmentCount) + " segments with fixups");
  if (arm64e) {
    bool wrong = false;
    for (const chained::SegmentStarts& s : f.starts)
      if (s.pointerFormat != chained::PTR_ARM64E && s.pointerFormat != chained::PTR_ARM64E_USERLAND24) {
        r.fail("fixups", img.segments[s.segment].name + " has " + chained::formatName(s.pointerFormat) + " (" +
                             std::to_string(s.pointerFormat) + "), not DYLD_CHAINED_PTR_ARM64E (1) or _USERLAND24 (12)");
        wrong = true;
      }
    if (wrong) return;  // chains read in a format dyld refuses here say nothing more
  }

  {
    Capped bad(r, "chains", "imports that name no library or no symbol");
    for (std::size_t i = 0; i < f.imports.size(); ++i) {
      const chained::Import& imp = f.imports[i];
      if (!imp.nameInPool)
        bad.fail("import " + std::to_string(i) + " names string " + std::to_string(imp.nameOffset) +
                 ", which does not lie in the symbol pool");
      bool special = imp.libraryOrdinal == chained::ORDINAL_SELF || imp.libraryOrdinal == chained::ORDINAL_MAIN_EXECUTABLE ||
                     imp.libraryOrdinal == chained::ORDINAL_FLAT_LOOKUP || imp.libraryOrdinal == chained::ORDINAL_WEAK_LOOKUP;
      if (!special && (imp.libraryOrdinal < 0 || std::size_t(imp.libraryOrdinal) > img.dylibs.size()))
        bad.fail("import " + std::to_string(i) + " (" + imp.name + ") names library ordinal " +
                 std::to_string(imp.libraryOrdinal) + " of " + std::to_string(img.dylibs.size()) + " loaded libraries");
    }
  }

  std::vector<chained::Fixup> fixups;
  std::uint64_t base = 0;
  try {
    base = chained::imageBase(img);
    fixups = chained::walkChains(img, f);
  } catch (const Malformed& m) {
    r.fail("chains", m.what());
    return;
  }
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> counts;  // segment: rebases, binds
  Capped targets(r, "chains", "rebases outside the image"), ordinals(r, "chains", "binds past the imports");
  for (const chained::Fixup& x : fixups) {
    const chained::Entry& e = x.entry;
    std::string at = img.segments[x.segment].name + "+" + hex(x.vmOffset + base - img.segments[x.segment].vmaddr) +
                     " (file offset " + hex(x.fileOffset) + ")";
    if (e.kind == chained::Kind::Bind || e.kind == chained::Kind::AuthBind) {
      ++counts[x.segment].second;
      if (e.ordinal >= f.imports.size())
        ordinals.fail(std::string(chained::kindName(e.kind)) + " at " + at + " names import " + std::to_string(e.ordinal) +
                      " of " + std::to_string(f.imports.size()));
    } else {
      ++counts[x.segment].first;
      bool offset = e.kind == chained::Kind::AuthRebase || x.format == chained::PTR_ARM64E_USERLAND24;
      std::uint64_t target = offset ? base + e.target : e.target;
      if (!insideSegments(img, target))
        targets.fail(std::string(chained::kindName(e.kind)) + " at " + at + " targets " + hex(target) +
                     ", outside the image's segments");
    }
  }
  for (const chained::SegmentStarts& s : f.starts)
    r.note("chained fixups of " + img.segments[s.segment].name + ": " + chained::formatName(s.pointerFormat) + ", " +
           std::to_string(s.pageSize / 1024) + " KiB pages, rebases " + std::to_string(counts[s.segment].first) +
           ", binds " + std::to_string(counts[s.segment].second));
}

// The names a slice binds: its chained imports, or what its classic opcodes bind. Throws Malformed.
std::set<std::string> boundNames(const Image& img, std::string& how) {
  std::set<std::string> names;
  if (!img.chainedFixups.empty()) {
    for (const chained::Import& imp : chained::readFixups(img).imports) {
      if (!imp.nameInPool) throw Malformed("an import's name lies outside the symbol pool");
      names.insert(imp.name);
    }
    how = "chained imports";
    return names;
  }
  how = "";
  for (const DyldInfo& d : img.dyldInfo)
    for (auto [range, stream] : {std::pair{d.bind, bind::Stream::Bind}, std::pair{d.weakBind, bind::Stream::WeakBind},
                                 std::pair{d.lazyBind, bind::Stream::LazyBind}}) {
      std::vector<bind::Record> records = bind::readBinds(img, range, stream);
      for (const bind::Record& b : records) names.insert(b.name);
      how += (how.empty() ? "" : ", ") + std::to_string(records.size()) + " " + bind::streamName(stream) + "s";
    }
  if (how.empty()) how = "no dyld info";
  return names;
}

// Both slices of one library must need the same symbols: a name only one binds is code that only
// one kind of device runs, or a library one of them does not have.
void checkSameBinds(Bytes file, const std::vector<FatSlice>& slices, Report& r) {
  const FatSlice *plain = nullptr, *e = nullptr;
  for (const FatSlice& s : slices) {
    if (s.cputype != CPU_TYPE_ARM64 || !fits(file, s.offset, s.size)) continue;
    bool isE = (s.cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E;
    if (isE && !e) e = &s;
    if (!isE && !plain) plain = &s;
  }
  if (!plain || !e) return;
  std::set<std::string> names[2];
  std::string how[2];
  const FatSlice* both[2] = {plain, e};
  const char* label[2] = {"arm64", "arm64e"};
  for (int i = 0; i < 2; ++i) {
    Image img;
    try {
      img = parseImage(file.subspan(both[i]->offset, both[i]->size));
    } catch (const Malformed&) {
      return;  // failed "file" in its slice's check
    }
    try {
      names[i] = boundNames(img, how[i]);
    } catch (const Malformed& m) {
      // Unreadable chained fixups have failed fixups or chains; the opcodes are read here alone.
      if (img.chainedFixups.empty())
        r.fail("same-binds", std::string("cannot read what the ") + label[i] + " slice binds: " + m.what());
      return;
    }
    names[i].erase("dyld_stub_binder");  // classic lazy binding's helper, which chained fixups do without
  }
  r.note("binds: arm64 " + std::to_string(names[0].size()) + " names (" + how[0] + "), arm64e " +
         std::to_string(names[1].size()) + " names (" + how[1] + ")");
  for (int i = 0; i < 2; ++i)
    for (const std::string& n : names[i])
      if (!names[1 - i].count(n))
        r.fail("same-binds", n + " is bound by the " + label[i] + " slice only");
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
  checkChainedFixups(img, r);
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
  checkSameBinds(file, slices, r);
}

// What dyld needs of a main program: its entry, its loader, and no dylib identity.
void checkProgram(const Image& img, Report& r) {
  if (img.entries.size() != 1) r.fail("entry", std::to_string(img.entries.size()) + " LC_MAIN commands, not one");
  const Segment* text = img.segment("__TEXT");
  if (img.entries.size() == 1 && (!text || img.entries[0] < text->fileoff || img.entries[0] >= text->fileoff + text->filesize))
    r.fail("entry", "LC_MAIN entry offset " + hex(img.entries[0]) + " lies outside __TEXT");
  if (img.dylinkers.size() != 1 || img.dylinkers[0] != "/usr/lib/dyld")
    r.fail("dylinker", "LC_LOAD_DYLINKER " + list(img.dylinkers) + ", expected [\"/usr/lib/dyld\"]");
  if (!img.ids.empty()) r.fail("install-name", "an executable with LC_ID_DYLIB " + list(img.ids));
  if (!img.rpaths.empty()) r.fail("rpath", "an executable with LC_RPATH " + list(img.rpaths));
  if (!(img.flags & 0x200000)) r.fail("pie", "flags " + hex(img.flags) + " lack MH_PIE (0x200000)");
}

}  // namespace

Report checkExecutable(Bytes file, const MachOExpectations& expected) {
  Report r;
  if (isFat(file)) {
    r.fail("file", "a fat file: the program is one thin arm64 image");
    return r;
  }
  Image img;
  try {
    img = parseImage(file);
  } catch (const Malformed& m) {
    r.fail("file", m.what());
    return r;
  }
  MachOExpectations e = expected;
  e.minIosArm64e = 0;
  e.exports = {"__mh_execute_header"};
  checkHeader(img, false, r, MH_EXECUTE);
  if ((img.cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E) r.fail("cpu", "an arm64e program: arm64 is the one to build");
  checkPlatform(img, e, r);
  checkProgram(img, r);
  std::set<std::string> allowed;
  for (const Stub& s : e.stubs) allowed.insert(s.installName);
  for (const Dylib& d : img.dylibs)
    if (!allowed.count(d.name)) r.fail("load-dylib", loadCommandName(d.cmd) + " " + quoted(d.name) + " is none of the allowed libraries");
  checkSymbols(img, e, r);
  checkCodeSignature(img, r);
  return r;
}

Report checkMachO(Bytes file, const MachOExpectations& e) {
  Report r;
  if (isFat(file))
    checkFat(file, e, r);
  else
    checkImage(file, e, false, r);
  return r;
}

}  // namespace fernloop::check
