// slice_rules.cpp — the rules of slice_rules.h. The arm64e slice is plain arm64 code in an arm64e
// container: it signs no pointer and authenticates none, while the system's arm64e code
// authenticates what it is handed or finds in the image as signed: thread-local thunks, the isa
// of constant strings and blocks, Objective-C metadata, initializer pointers, personality
// routines, the C++ runtime's vtables and typeinfo, destructors given to atexit. An unsigned
// pointer there faults. The arm64 slice, for its part, runs on chips without FEAT_PAuth.
#include "slice_rules.h"

#include <set>
#include <string>

#include "pointer_auth.h"

namespace fernloop::check {
namespace {

using namespace macho;

bool isArm64e(std::uint32_t cputype, std::uint32_t cpusubtype) {
  return cputype == CPU_TYPE_ARM64 && (cpusubtype & ~CPU_SUBTYPE_MASK) == CPU_SUBTYPE_ARM64E;
}

std::string where(const Section& s) { return s.segname + "," + s.sectname; }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

std::string plural(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::set<std::string> importedNames(const Image& img) {
  std::set<std::string> names;
  try {
    for (const Symbol& s : readSymbols(img))
      if (s.undefined()) names.insert(s.name);
  } catch (const Malformed&) {
  }
  return names;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

void checkThreadLocals(const Image& img, Report& r) {
  std::vector<std::string> found;
  for (const Section& s : img.sections)
    if (s.type() >= S_THREAD_LOCAL_REGULAR && s.type() <= S_THREAD_LOCAL_INIT_FUNCTION_POINTERS) found.push_back(where(s));
  if (!found.empty())
    r.fail("tlv", "thread-local variables (" + joined(found) +
                      "): dyld writes each variable's thunk as a signed pointer, which plain arm64 code calls unauthenticated");
  if (img.flags & MH_HAS_TLV_DESCRIPTORS)
    r.fail("tlv", "the header flags MH_HAS_TLV_DESCRIPTORS (" + hex(MH_HAS_TLV_DESCRIPTORS) +
                      "): dyld sets up signed thunks for the image's thread-local variables");
}

void checkConstantStrings(const Image& img, const std::set<std::string>& imports, Report& r) {
  for (const Section& s : img.sections)
    if (s.sectname == "__cfstring")
      r.fail("cfstring", "constant CFStrings in " + where(s) + ": arm64e code authenticates each one's isa as a signed pointer");
  if (imports.count("___CFConstantStringClassReference"))
    r.fail("cfstring", "imports ___CFConstantStringClassReference, the isa of constant CFStrings, which arm64e code "
                       "authenticates as a signed pointer");
}

void checkObjectiveC(const Image& img, Report& r) {
  std::vector<std::string> found;
  for (const Section& s : img.sections)
    if (startsWith(s.sectname, "__objc_")) found.push_back(where(s));
  if (!found.empty())
    r.fail("objc", "Objective-C metadata (" + joined(found) +
                       "): the arm64e runtime authenticates the isa and method-list pointers in it as signed");
}

void checkGlobalBlocks(const std::set<std::string>& imports, Report& r) {
  if (imports.count("__NSConcreteGlobalBlock"))
    r.fail("global-blocks", "imports __NSConcreteGlobalBlock, so a global block is here: arm64e code authenticates a "
                            "block's isa and invoke pointers, which this code never signs");
}

void checkInitializers(const Image& img, Report& r) {
  bool offsets = false;
  for (const Section& s : img.sections) {
    if (s.type() == S_MOD_INIT_FUNC_POINTERS)
      r.fail("initializers", where(s) + " holds S_MOD_INIT_FUNC_POINTERS: dyld calls them through an authenticating "
                                        "branch (ld64.lld writes them as offsets, __init_offsets, with -init_offsets)");
    if (s.type() == S_MOD_TERM_FUNC_POINTERS)
      r.fail("initializers", where(s) + " holds S_MOD_TERM_FUNC_POINTERS: terminators are called as initializers "
                                        "are, through an authenticating branch");
    if (s.type() == S_INIT_FUNC_OFFSETS) {
      offsets = true;
      r.note(where(s) + " (S_INIT_FUNC_OFFSETS): " + plural(s.size / 4, "initializer", "initializers") +
             " as 32-bit offsets, which dyld signs itself");
    }
  }
  if (!offsets) r.note("no S_INIT_FUNC_OFFSETS section");
}

// The compact unwind header (unwind_info_section_header): version, then three (offset, count)
// pairs; the personality array's count is the fifth word.
std::uint32_t unwindPersonalities(Bytes info) {
  if (le32(info, 0) != 1) throw Malformed("version " + std::to_string(le32(info, 0)) + ", not 1");
  return le32(info, 16);
}

// CIEs of __eh_frame whose augmentation string has 'P', a personality routine. Records: a 32-bit
// length (0xffffffff: a 64-bit one follows; 0: the end), a 32-bit CIE id (0 for a CIE), a version
// byte and the augmentation as a C string.
std::size_t ehFramePersonalities(Bytes frames) {
  std::size_t count = 0;
  for (std::uint64_t off = 0; off < frames.size();) {
    std::uint64_t length = le32(frames, off), header = 4;
    if (length == 0) break;
    if (length == 0xffffffff) {
      length = le64(frames, off + 4);
      header = 12;
    }
    std::uint64_t body = off + header;
    if (!fits(frames, body, length) || length < 5) throw Malformed("record at " + hex(off) + " overruns the section");
    std::uint64_t end = body + length;
    if (le32(frames, body) == 0 && cstring(frames, body + 5, end).find('P') != std::string_view::npos) ++count;
    off = end;
  }
  return count;
}

void checkCxxRuntime(const Image& img, const std::set<std::string>& imports, Report& r) {
  static const std::set<std::string> exceptions = {
      "___gxx_personality_v0",   "___gcc_personality_v0", "___objc_personality_v0", "___cxa_throw", "___cxa_rethrow",
      "___cxa_begin_catch",      "___cxa_end_catch",      "___cxa_allocate_exception", "__Unwind_Resume"};
  std::vector<std::string> thrown, typeInfo, exits;
  for (const std::string& n : imports) {
    if (exceptions.count(n)) thrown.push_back(n);
    if (startsWith(n, "__ZTI") || startsWith(n, "__ZTS") || startsWith(n, "__ZTV")) typeInfo.push_back(n);
    if (n == "___cxa_atexit" || n == "_atexit") exits.push_back(n);
  }
  if (!thrown.empty())
    r.fail("cxx-runtime", "imports C++ exception machinery (" + joined(thrown) +
                              "): the unwinder calls personality routines through signed pointers");
  if (!typeInfo.empty())
    r.fail("cxx-runtime", "imports the C++ runtime's vtables or typeinfo (" + joined(typeInfo) +
                              "), which libc++abi reaches through signed pointers");
  if (!exits.empty())
    r.fail("cxx-runtime", "imports " + joined(exits) +
                              ": a destructor handed to libSystem is called through an authenticating branch");

  for (const Section& s : img.sections) {
    try {
      if (s.sectname == "__gcc_except_tab") {
        r.fail("cxx-runtime", "exception tables in " + where(s) + ": code here catches or cleans up after C++ exceptions");
      } else if (s.segname == "__TEXT" && s.sectname == "__unwind_info") {
        if (std::uint32_t n = unwindPersonalities(img.contents(s)))
          r.fail("cxx-runtime", where(s) + " lists " + plural(n, "personality routine", "personality routines") +
                                    ", which the unwinder calls through signed pointers");
      } else if (s.sectname == "__eh_frame") {
        if (std::size_t n = ehFramePersonalities(img.contents(s)))
          r.fail("cxx-runtime", where(s) + " has " + plural(n, "CIE", "CIEs") +
                                    " with a personality routine (augmentation 'P'), which the unwinder calls through a "
                                    "signed pointer");
      }
    } catch (const Malformed& m) {
      r.fail("cxx-runtime", "unreadable " + where(s) + ": " + m.what());
    }
  }
}

void checkPacInstructions(const Image& img, Report& r) {
  struct Hit {
    std::uint64_t address;
    std::string_view name;
    const Section* section;
  };
  std::vector<Hit> hits;
  std::uint64_t words = 0;
  for (const Section& s : img.sections) {
    if (!(s.flags & (S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS)) || s.zerofill()) continue;
    Bytes code = img.contents(s);
    // Instructions are 4-aligned by address. Clang puts AArch64 jump tables in __TEXT,__const, so
    // an instruction section holds instructions only.
    for (std::uint64_t i = (4 - s.addr % 4) % 4; i + 4 <= code.size(); i += 4, ++words) {
      std::string_view name = pointerAuthInstruction(le32(code, i));
      if (!name.empty()) hits.push_back({s.addr + i, name, &s});
    }
  }
  r.note(plural(words, "instruction word", "instruction words") + " scanned for non-hint pointer-authentication instructions");
  if (hits.empty()) return;
  constexpr std::size_t shown = 5;
  std::vector<std::string> first;
  for (std::size_t i = 0; i < hits.size() && i < shown; ++i)
    first.push_back(std::string(hits[i].name) + " at " + hex(hits[i].address) + " (" + where(*hits[i].section) + ")");
  if (hits.size() > shown) first.push_back("and " + std::to_string(hits.size() - shown) + " more");
  const std::string what = "non-hint pointer-authentication instruction";
  r.fail("pac-instructions", plural(hits.size(), what, what + "s") + ", undefined on A8-A11 chips: " + joined(first));
}

}  // namespace

void checkSliceContents(const Image& img, Report& r) {
  if (img.cputype != CPU_TYPE_ARM64) return;
  if (!isArm64e(img.cputype, img.cpusubtype)) {
    checkPacInstructions(img, r);
    return;
  }
  const std::set<std::string> imports = importedNames(img);
  checkThreadLocals(img, r);
  checkConstantStrings(img, imports, r);
  checkObjectiveC(img, r);
  checkGlobalBlocks(imports, r);
  checkInitializers(img, r);
  checkCxxRuntime(img, imports, r);
}

void checkSliceOrder(const std::vector<FatSlice>& slices, Report& r) {
  std::size_t firstArm64 = slices.size();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const FatSlice& s = slices[i];
    bool e = isArm64e(s.cputype, s.cpusubtype);
    if (s.cputype == CPU_TYPE_ARM64 && !e && firstArm64 == slices.size()) firstArm64 = i;
    if (e && firstArm64 < i)
      r.fail("fat", "the arm64e slice is slice " + std::to_string(i + 1) + " of " + std::to_string(slices.size()) +
                        ", after the arm64 slice " + std::to_string(firstArm64 + 1) + ": the arm64e slice comes first");
  }
}

}  // namespace fernloop::check
