// macho.h — the parts of a Mach-O file the checker reads: fat headers, one image's header and load
// commands, its symbol table and its export trie. Layouts as documented for <mach-o/loader.h>,
// <mach-o/fat.h> and <mach-o/nlist.h>; the values are written out here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace fernloop::check::macho {

constexpr std::uint32_t MH_MAGIC = 0xfeedface, MH_CIGAM = 0xcefaedfe;
constexpr std::uint32_t MH_MAGIC_64 = 0xfeedfacf, MH_CIGAM_64 = 0xcffaedfe;
constexpr std::uint32_t FAT_MAGIC = 0xcafebabe, FAT_MAGIC_64 = 0xcafebabf;  // stored big-endian

constexpr std::uint32_t CPU_ARCH_ABI64 = 0x01000000;
constexpr std::uint32_t CPU_TYPE_ARM = 12, CPU_TYPE_ARM64 = CPU_TYPE_ARM | CPU_ARCH_ABI64;
constexpr std::uint32_t CPU_TYPE_X86_64 = 7 | CPU_ARCH_ABI64;
constexpr std::uint32_t CPU_SUBTYPE_MASK = 0xff000000;  // capability bits (arm64e: pointer-auth ABI version)
constexpr std::uint32_t CPU_SUBTYPE_ARM64_ALL = 0, CPU_SUBTYPE_ARM64_V8 = 1, CPU_SUBTYPE_ARM64E = 2;
// arm64e's capability bits: the pointer-authentication ABI flag and, in bits 24-27, its version.
constexpr std::uint32_t CPU_SUBTYPE_PTRAUTH_ABI = 0x80000000;
constexpr std::uint32_t CPU_SUBTYPE_ARM64E_PTRAUTH_ABI_V0 = CPU_SUBTYPE_ARM64E | CPU_SUBTYPE_PTRAUTH_ABI;

constexpr std::uint32_t MH_EXECUTE = 2, MH_DYLIB = 6, MH_BUNDLE = 8;
constexpr std::uint32_t MH_TWOLEVEL = 0x80;
constexpr std::uint32_t MH_HAS_TLV_DESCRIPTORS = 0x800000;

constexpr std::uint32_t LC_REQ_DYLD = 0x80000000;
constexpr std::uint32_t LC_SYMTAB = 0x2, LC_DYSYMTAB = 0xb, LC_LOAD_DYLIB = 0xc, LC_ID_DYLIB = 0xd;
constexpr std::uint32_t LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD, LC_SEGMENT_64 = 0x19, LC_RPATH = 0x1c | LC_REQ_DYLD;
constexpr std::uint32_t LC_CODE_SIGNATURE = 0x1d, LC_REEXPORT_DYLIB = 0x1f | LC_REQ_DYLD, LC_LAZY_LOAD_DYLIB = 0x20;
constexpr std::uint32_t LC_DYLD_INFO = 0x22, LC_DYLD_INFO_ONLY = 0x22 | LC_REQ_DYLD;
constexpr std::uint32_t LC_LOAD_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD;
constexpr std::uint32_t LC_VERSION_MIN_MACOSX = 0x24, LC_VERSION_MIN_IPHONEOS = 0x25;
constexpr std::uint32_t LC_VERSION_MIN_TVOS = 0x2f, LC_VERSION_MIN_WATCHOS = 0x30;
constexpr std::uint32_t LC_BUILD_VERSION = 0x32, LC_DYLD_EXPORTS_TRIE = 0x33 | LC_REQ_DYLD;
constexpr std::uint32_t LC_DYLD_CHAINED_FIXUPS = 0x34 | LC_REQ_DYLD;
constexpr std::uint32_t LC_MAIN = 0x28 | LC_REQ_DYLD, LC_LOAD_DYLINKER = 0xe;

constexpr std::uint32_t PLATFORM_IOS = 2;

constexpr std::uint8_t N_STAB = 0xe0, N_PEXT = 0x10, N_TYPE = 0x0e, N_EXT = 0x01;
constexpr std::uint8_t N_UNDF = 0x0, N_ABS = 0x2, N_SECT = 0xe, N_INDR = 0xa;
constexpr std::uint8_t SELF_LIBRARY_ORDINAL = 0, DYNAMIC_LOOKUP_ORDINAL = 0xfe, EXECUTABLE_ORDINAL = 0xff;

struct Range {
  std::uint64_t offset = 0, size = 0;
};

struct Segment {
  std::string name;
  std::uint64_t vmaddr = 0, vmsize = 0, fileoff = 0, filesize = 0;
};

// A section_64. Its type is the low byte of flags; the high bits are attributes.
struct Section {
  std::string segname, sectname;
  std::uint64_t addr = 0, size = 0;
  std::uint32_t offset = 0, flags = 0;
  std::uint32_t type() const { return flags & 0xff; }
  // Zero-fill sections take no bytes of the file.
  bool zerofill() const;
};

constexpr std::uint32_t S_ZEROFILL = 0x1, S_MOD_INIT_FUNC_POINTERS = 0x9, S_MOD_TERM_FUNC_POINTERS = 0xa;
constexpr std::uint32_t S_GB_ZEROFILL = 0xc;
constexpr std::uint32_t S_THREAD_LOCAL_REGULAR = 0x11, S_THREAD_LOCAL_ZEROFILL = 0x12, S_THREAD_LOCAL_VARIABLES = 0x13;
constexpr std::uint32_t S_THREAD_LOCAL_VARIABLE_POINTERS = 0x14, S_THREAD_LOCAL_INIT_FUNCTION_POINTERS = 0x15;
constexpr std::uint32_t S_INIT_FUNC_OFFSETS = 0x16;
constexpr std::uint32_t S_ATTR_PURE_INSTRUCTIONS = 0x80000000, S_ATTR_SOME_INSTRUCTIONS = 0x400;

struct Dylib {
  std::uint32_t cmd = 0;  // LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, ... ; their order gives the library ordinals
  std::string name;
};

// LC_DYLD_INFO(_ONLY): the ranges of the classic rebase, bind, weak-bind, lazy-bind opcode streams
// and of the export trie.
struct DyldInfo {
  std::uint32_t cmd = 0;
  Range rebase, bind, weakBind, lazyBind, exports;
};

struct VersionCommand {
  std::uint32_t cmd = 0;       // LC_BUILD_VERSION or one of the LC_VERSION_MIN_* commands
  std::uint32_t platform = 0;  // LC_BUILD_VERSION only
  std::uint32_t minos = 0, sdk = 0;  // xxxx.yy.zz nibbles
};

// One thin image. Everything is read from the load commands; data they point at is read later,
// by the functions below, so that a broken symbol table does not hide a wrong install name.
struct Image {
  Bytes bytes;
  std::uint32_t cputype = 0, cpusubtype = 0, filetype = 0, flags = 0;
  std::vector<Segment> segments;
  std::vector<Section> sections;  // of every segment, in load command order
  std::vector<std::string> ids;  // LC_ID_DYLIB names; a dylib has exactly one
  std::vector<Dylib> dylibs;
  std::vector<std::string> rpaths;
  std::vector<VersionCommand> versions;
  std::optional<Range> symtab, strtab;
  std::optional<Range> exportTrie;  // LC_DYLD_INFO(_ONLY) export range, or LC_DYLD_EXPORTS_TRIE
  std::vector<DyldInfo> dyldInfo;    // LC_DYLD_INFO and LC_DYLD_INFO_ONLY commands
  std::vector<Range> chainedFixups;  // LC_DYLD_CHAINED_FIXUPS payloads
  std::vector<Range> codeSignatures;
  std::vector<std::uint64_t> entries;      // LC_MAIN entry offsets; an executable has exactly one
  std::vector<std::string> dylinkers;      // LC_LOAD_DYLINKER names

  const Segment* segment(const std::string& name) const;
  // The section's bytes; empty for a zero-fill section.
  Bytes contents(const Section& section) const;
};

// Throws Malformed when the header or a load command does not hold together.
Image parseImage(Bytes file);

struct Symbol {
  std::string name;
  std::uint8_t type = 0, sect = 0;
  std::uint16_t desc = 0;
  std::uint64_t value = 0;
  bool external() const { return (type & N_STAB) == 0 && (type & N_EXT); }
  bool undefined() const { return external() && (type & N_TYPE) == N_UNDF; }
  bool exportedDefinition() const {
    std::uint8_t t = type & N_TYPE;
    return external() && !(type & N_PEXT) && (t == N_SECT || t == N_ABS || t == N_INDR);
  }
  std::uint8_t libraryOrdinal() const { return std::uint8_t(desc >> 8); }
};

std::vector<Symbol> readSymbols(const Image& image);                 // throws Malformed
std::vector<std::string> readExportTrie(Bytes file, Range trie);     // throws Malformed; names in trie order

struct FatSlice {
  std::uint32_t cputype = 0, cpusubtype = 0, align = 0;
  std::uint64_t offset = 0, size = 0;
};

bool isFat(Bytes file);
std::vector<FatSlice> parseFat(Bytes file);  // throws Malformed

std::string cpuName(std::uint32_t cputype, std::uint32_t cpusubtype);
std::string versionString(std::uint32_t packed);
std::optional<std::uint32_t> parseVersion(const std::string& text);  // "11.0" -> 0x000b0000
std::string loadCommandName(std::uint32_t cmd);

}  // namespace fernloop::check::macho
