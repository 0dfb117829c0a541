// macho.cpp — reading Mach-O headers, load commands, symbol tables, export tries and fat headers.
#include "macho.h"

#include <set>
#include <utility>

namespace fernloop::check::macho {
namespace {

constexpr std::uint64_t kHeaderSize = 32;  // mach_header_64
constexpr std::uint64_t kNlistSize = 16;   // nlist_64
constexpr std::uint64_t kSegmentSize = 72;  // segment_command_64, before its sections
constexpr std::uint64_t kSectionSize = 80;  // section_64

std::string fixedName(Bytes b, std::uint64_t off, std::size_t len) {
  Bytes s = sub(b, off, len, "segment name");
  std::string out;
  for (std::uint8_t c : s) {
    if (!c) break;
    out += char(c);
  }
  return out;
}

// An lc_str: an offset from the start of the command to a string that ends inside the command.
std::string commandString(Bytes cmd, std::uint64_t fieldOffset, const char* what) {
  std::uint32_t off = le32(cmd, fieldOffset);
  if (off < fieldOffset + 4 || off >= cmd.size())
    throw Malformed(std::string(what) + ": string offset " + std::to_string(off) + " lies outside its command");
  return std::string(cstring(cmd, off, cmd.size()));
}

bool isDylibLoad(std::uint32_t cmd) {
  return cmd == LC_LOAD_DYLIB || cmd == LC_LOAD_WEAK_DYLIB || cmd == LC_REEXPORT_DYLIB || cmd == LC_LAZY_LOAD_DYLIB ||
         cmd == LC_LOAD_UPWARD_DYLIB;
}

Range linkeditRange(Bytes file, Bytes cmd, std::uint64_t offField, const char* what) {
  Range r{le32(cmd, offField), le32(cmd, offField + 4)};
  if (!fits(file, r.offset, r.size))
    throw Malformed(std::string(what) + " data (" + hex(r.offset) + ", " + std::to_string(r.size) +
                    " bytes) lies outside the file");
  return r;
}

}  // namespace

const Segment* Image::segment(const std::string& name) const {
  for (const Segment& s : segments)
    if (s.name == name) return &s;
  return nullptr;
}

bool Section::zerofill() const {
  std::uint32_t t = type();
  return t == S_ZEROFILL || t == S_GB_ZEROFILL || t == S_THREAD_LOCAL_ZEROFILL;
}

Bytes Image::contents(const Section& s) const {
  if (s.zerofill()) return {};
  return sub(bytes, s.offset, s.size, "section");
}

Image parseImage(Bytes file) {
  Image img;
  img.bytes = file;
  if (file.size() < 4) throw Malformed("file of " + std::to_string(file.size()) + " bytes is not a Mach-O file");
  std::uint32_t magic = le32(file, 0);
  if (magic == MH_MAGIC || magic == MH_CIGAM) throw Malformed("32-bit Mach-O (magic " + hex(magic) + "), not a 64-bit one");
  if (magic == MH_CIGAM_64) throw Malformed("big-endian 64-bit Mach-O (magic " + hex(magic) + ")");
  if (magic != MH_MAGIC_64) throw Malformed("not a Mach-O file (magic " + hex(magic) + ")");
  if (file.size() < kHeaderSize) throw Malformed("Mach-O header truncated");
  img.cputype = le32(file, 4);
  img.cpusubtype = le32(file, 8);
  img.filetype = le32(file, 12);
  std::uint32_t ncmds = le32(file, 16), sizeofcmds = le32(file, 20);
  img.flags = le32(file, 24);
  Bytes cmds = sub(file, kHeaderSize, sizeofcmds, "load commands");

  std::uint64_t off = 0;
  for (std::uint32_t i = 0; i < ncmds; ++i) {
    if (!fits(cmds, off, 8)) throw Malformed("load command " + std::to_string(i) + " starts past sizeofcmds");
    std::uint32_t cmd = le32(cmds, off), cmdsize = le32(cmds, off + 4);
    if (cmdsize < 8 || cmdsize % 8 || !fits(cmds, off, cmdsize))
      throw Malformed("load command " + std::to_string(i) + " (" + loadCommandName(cmd) + ") has a bad size " +
                      std::to_string(cmdsize));
    Bytes c = cmds.subspan(off, cmdsize);
    if (cmd == LC_SEGMENT_64) {
      Segment s;
      s.name = fixedName(c, 8, 16);
      s.vmaddr = le64(c, 24);
      s.vmsize = le64(c, 32);
      s.fileoff = le64(c, 40);
      s.filesize = le64(c, 48);
      if (!fits(file, s.fileoff, s.filesize))
        throw Malformed("segment " + s.name + " (file offset " + hex(s.fileoff) + ", " + std::to_string(s.filesize) +
                        " bytes) extends past the end of the file (" + std::to_string(file.size()) + " bytes)");
      std::uint32_t nsects = le32(c, 64);
      if (!fits(c, kSegmentSize, std::uint64_t(nsects) * kSectionSize))
        throw Malformed("segment " + s.name + " lists " + std::to_string(nsects) + " sections, more than its command holds");
      for (std::uint32_t k = 0; k < nsects; ++k) {
        std::uint64_t at = kSegmentSize + k * kSectionSize;
        Section sect;
        sect.sectname = fixedName(c, at, 16);
        sect.segname = fixedName(c, at + 16, 16);
        sect.addr = le64(c, at + 32);
        sect.size = le64(c, at + 40);
        sect.offset = le32(c, at + 48);
        sect.flags = le32(c, at + 64);
        if (!sect.zerofill() && !fits(file, sect.offset, sect.size))
          throw Malformed("section " + sect.segname + "," + sect.sectname + " (file offset " + hex(sect.offset) + ", " +
                          std::to_string(sect.size) + " bytes) extends past the end of the file");
        img.sections.push_back(std::move(sect));
      }
      img.segments.push_back(std::move(s));
    } else if (cmd == LC_ID_DYLIB) {
      img.ids.push_back(commandString(c, 8, "LC_ID_DYLIB"));
    } else if (isDylibLoad(cmd)) {
      img.dylibs.push_back({cmd, commandString(c, 8, loadCommandName(cmd).c_str())});
    } else if (cmd == LC_RPATH) {
      img.rpaths.push_back(commandString(c, 8, "LC_RPATH"));
    } else if (cmd == LC_MAIN) {
      if (c.size() < 24) throw Malformed("LC_MAIN is shorter than 24 bytes");
      img.entries.push_back(le64(c, 8));
    } else if (cmd == LC_LOAD_DYLINKER) {
      img.dylinkers.push_back(commandString(c, 8, "LC_LOAD_DYLINKER"));
    } else if (cmd == LC_BUILD_VERSION) {
      img.versions.push_back({cmd, le32(c, 8), le32(c, 12), le32(c, 16)});
    } else if (cmd == LC_VERSION_MIN_IPHONEOS || cmd == LC_VERSION_MIN_MACOSX || cmd == LC_VERSION_MIN_TVOS ||
               cmd == LC_VERSION_MIN_WATCHOS) {
      img.versions.push_back({cmd, 0, le32(c, 8), le32(c, 12)});
    } else if (cmd == LC_SYMTAB) {
      std::uint32_t symoff = le32(c, 8), nsyms = le32(c, 12), stroff = le32(c, 16), strsize = le32(c, 20);
      img.symtab = Range{symoff, std::uint64_t(nsyms) * kNlistSize};
      img.strtab = Range{stroff, strsize};
      if (!fits(file, img.symtab->offset, img.symtab->size) || !fits(file, stroff, strsize))
        throw Malformed("LC_SYMTAB points outside the file");
    } else if (cmd == LC_DYLD_INFO || cmd == LC_DYLD_INFO_ONLY) {
      DyldInfo info{cmd, linkeditRange(file, c, 8, "LC_DYLD_INFO rebase"), linkeditRange(file, c, 16, "LC_DYLD_INFO bind"),
                    linkeditRange(file, c, 24, "LC_DYLD_INFO weak bind"), linkeditRange(file, c, 32, "LC_DYLD_INFO lazy bind"),
                    linkeditRange(file, c, 40, "LC_DYLD_INFO export")};
      if (info.exports.size) img.exportTrie = info.exports;
      img.dyldInfo.push_back(info);
    } else if (cmd == LC_DYLD_CHAINED_FIXUPS) {
      img.chainedFixups.push_back(linkeditRange(file, c, 8, "LC_DYLD_CHAINED_FIXUPS"));
    } else if (cmd == LC_DYLD_EXPORTS_TRIE) {
      img.exportTrie = linkeditRange(file, c, 8, "LC_DYLD_EXPORTS_TRIE");
    } else if (cmd == LC_CODE_SIGNATURE) {
      img.codeSignatures.push_back(linkeditRange(file, c, 8, "LC_CODE_SIGNATURE"));
    }
    off += cmdsize;
  }
  return img;
}

std::vector<Symbol> readSymbols(const Image& img) {
  std::vector<Symbol> out;
  if (!img.symtab) return out;
  Bytes syms = sub(img.bytes, img.symtab->offset, img.symtab->size, "symbol table");
  Bytes strs = sub(img.bytes, img.strtab->offset, img.strtab->size, "string table");
  for (std::uint64_t off = 0; off < syms.size(); off += kNlistSize) {
    Symbol s;
    std::uint32_t strx = le32(syms, off);
    s.type = u8(syms, off + 4);
    s.sect = u8(syms, off + 5);
    s.desc = le16(syms, off + 6);
    s.value = le64(syms, off + 8);
    if (strx >= strs.size()) throw Malformed("symbol " + std::to_string(off / kNlistSize) + " names string " +
                                             std::to_string(strx) + " past the string table");
    s.name = std::string(cstring(strs, strx, strs.size()));
    out.push_back(std::move(s));
  }
  return out;
}

// A node: ULEB terminal size, the terminal information, a child count byte, then per child an
// edge label (C string) and the child's ULEB offset from the start of the trie.
std::vector<std::string> readExportTrie(Bytes file, Range range) {
  Bytes trie = sub(file, range.offset, range.size, "export trie");
  std::vector<std::string> names;
  std::set<std::uint64_t> seen;
  std::vector<std::pair<std::uint64_t, std::string>> todo{{0, ""}};
  while (!todo.empty()) {
    auto [node, prefix] = std::move(todo.back());
    todo.pop_back();
    if (!seen.insert(node).second) throw Malformed("export trie node " + hex(node) + " is reached twice");
    std::uint64_t p = node;
    std::uint64_t terminalSize = uleb(trie, p);
    std::uint64_t children = p + terminalSize;
    if (terminalSize) {
      if (!fits(trie, p, terminalSize)) throw Malformed("export trie node " + hex(node) + " overruns the trie");
      Bytes info = trie.subspan(0, children);
      std::uint64_t flags = uleb(info, p);
      if (flags & 0x08) {  // EXPORT_SYMBOL_FLAGS_REEXPORT: ordinal, then the name in that library
        uleb(info, p);
        cstring(info, p, children);
      } else {
        uleb(info, p);
        if (flags & 0x10) uleb(info, p);  // EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER
      }
      names.push_back(prefix);
    }
    p = children;
    std::uint8_t count = u8(trie, p++);
    for (std::uint8_t i = 0; i < count; ++i) {
      std::string_view edge = cstring(trie, p, trie.size());
      if (edge.empty()) throw Malformed("export trie node " + hex(node) + " has an empty edge");
      p += edge.size() + 1;
      std::uint64_t child = uleb(trie, p);
      if (child >= trie.size()) throw Malformed("export trie edge \"" + std::string(edge) + "\" points past the trie");
      todo.emplace_back(child, prefix + std::string(edge));
    }
  }
  return names;
}

bool isFat(Bytes file) {
  if (file.size() < 8) return false;
  std::uint32_t m = be32(file, 0);
  return m == FAT_MAGIC || m == FAT_MAGIC_64;
}

std::vector<FatSlice> parseFat(Bytes file) {
  bool wide = be32(file, 0) == FAT_MAGIC_64;
  std::uint32_t n = be32(file, 4);
  std::uint64_t entry = wide ? 32 : 20;
  if (n == 0 || !fits(file, 8, n * entry)) throw Malformed("fat header lists " + std::to_string(n) + " slices");
  std::vector<FatSlice> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t o = 8 + i * entry;
    FatSlice s;
    s.cputype = be32(file, o);
    s.cpusubtype = be32(file, o + 4);
    s.offset = wide ? be64(file, o + 8) : be32(file, o + 8);
    s.size = wide ? be64(file, o + 16) : be32(file, o + 12);
    s.align = be32(file, wide ? o + 24 : o + 16);
    out.push_back(s);
  }
  return out;
}

std::string cpuName(std::uint32_t cputype, std::uint32_t cpusubtype) {
  std::uint32_t sub = cpusubtype & ~CPU_SUBTYPE_MASK;
  if (cputype == CPU_TYPE_ARM64) {
    if (sub == CPU_SUBTYPE_ARM64_ALL) return "arm64";
    if (sub == CPU_SUBTYPE_ARM64_V8) return "arm64 (v8)";
    if (sub == CPU_SUBTYPE_ARM64E) return "arm64e";
    return "arm64 (subtype " + std::to_string(sub) + ")";
  }
  if (cputype == CPU_TYPE_X86_64) return "x86_64";
  if (cputype == CPU_TYPE_ARM) return "32-bit arm";
  return "cputype " + hex(cputype);
}

std::string versionString(std::uint32_t v) {
  std::string s = std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff);
  if (v & 0xff) s += "." + std::to_string(v & 0xff);
  return s;
}

std::optional<std::uint32_t> parseVersion(const std::string& text) {
  std::uint32_t parts[3] = {0, 0, 0}, limits[3] = {0xffff, 0xff, 0xff};
  std::size_t n = 0, i = 0;
  while (n < 3) {
    std::size_t start = i;
    std::uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6) v = v * 10 + std::uint64_t(text[i++] - '0');
    if (i == start || v > limits[n]) return std::nullopt;
    parts[n++] = std::uint32_t(v);
    if (i == text.size()) break;
    if (text[i++] != '.') return std::nullopt;
  }
  if (i != text.size() || n < 2) return std::nullopt;
  return parts[0] << 16 | parts[1] << 8 | parts[2];
}

std::string loadCommandName(std::uint32_t cmd) {
  switch (cmd) {
    case LC_LOAD_DYLIB: return "LC_LOAD_DYLIB";
    case LC_LOAD_WEAK_DYLIB: return "LC_LOAD_WEAK_DYLIB";
    case LC_REEXPORT_DYLIB: return "LC_REEXPORT_DYLIB";
    case LC_LAZY_LOAD_DYLIB: return "LC_LAZY_LOAD_DYLIB";
    case LC_LOAD_UPWARD_DYLIB: return "LC_LOAD_UPWARD_DYLIB";
    case LC_ID_DYLIB: return "LC_ID_DYLIB";
    case LC_RPATH: return "LC_RPATH";
    case LC_MAIN: return "LC_MAIN";
    case LC_LOAD_DYLINKER: return "LC_LOAD_DYLINKER";
    case LC_BUILD_VERSION: return "LC_BUILD_VERSION";
    case LC_VERSION_MIN_IPHONEOS: return "LC_VERSION_MIN_IPHONEOS";
    case LC_VERSION_MIN_MACOSX: return "LC_VERSION_MIN_MACOSX";
    case LC_VERSION_MIN_TVOS: return "LC_VERSION_MIN_TVOS";
    case LC_VERSION_MIN_WATCHOS: return "LC_VERSION_MIN_WATCHOS";
    case LC_CODE_SIGNATURE: return "LC_CODE_SIGNATURE";
    case LC_SEGMENT_64: return "LC_SEGMENT_64";
    case LC_DYLD_INFO: return "LC_DYLD_INFO";
    case LC_DYLD_INFO_ONLY: return "LC_DYLD_INFO_ONLY";
    case LC_DYLD_CHAINED_FIXUPS: return "LC_DYLD_CHAINED_FIXUPS";
    case LC_DYLD_EXPORTS_TRIE: return "LC_DYLD_EXPORTS_TRIE";
    default: return "load command " + hex(cmd);
  }
}

}  // namespace fernloop::check::macho
