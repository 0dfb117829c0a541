// chained.h — LC_DYLD_CHAINED_FIXUPS as dyld reads it: the header, the starts of each segment's
// chains, the imports with their names, every chain entry decoded, and entries encoded in the
// arm64e formats. Layouts as documented for <mach-o/fixup-chains.h>; the values are written out here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "macho.h"

namespace fernloop::check::chained {

// dyld_chained_starts_in_segment.pointer_format values read here.
constexpr std::uint16_t PTR_ARM64E = 1;              // 8-byte strides; a plain rebase targets a vmaddr
constexpr std::uint16_t PTR_64 = 2;                  // 4-byte strides; a rebase targets a vmaddr
constexpr std::uint16_t PTR_ARM64E_USERLAND24 = 12;  // 8-byte strides; rebases target vm offsets; 24-bit ordinals

constexpr std::uint16_t START_NONE = 0xffff;   // page_start of a page without fixups
constexpr std::uint16_t START_MULTI = 0x8000;  // page_start flag of the 32-bit formats' multiple starts

// dyld_chained_fixups_header.imports_format values.
constexpr std::uint32_t IMPORT = 1, IMPORT_ADDEND = 2, IMPORT_ADDEND64 = 3;

// An import's library ordinal: 1..n names the n-th loaded library; these are the special ones.
constexpr int ORDINAL_SELF = 0, ORDINAL_MAIN_EXECUTABLE = -1, ORDINAL_FLAT_LOOKUP = -2, ORDINAL_WEAK_LOOKUP = -3;

std::string formatName(std::uint16_t format);  // "DYLD_CHAINED_PTR_ARM64E", ... or "pointer format N"
std::string importsFormatName(std::uint32_t format);
// Bytes per unit of `next`: 4 for PTR_64, 8 for the arm64e formats, 0 for a format not read here.
unsigned stride(std::uint16_t format);
// The largest bind ordinal a format holds.
std::uint32_t maxOrdinal(std::uint16_t format);

enum class Kind { Rebase, Bind, AuthRebase, AuthBind };
const char* kindName(Kind kind);

// One chain entry, its fields as stored.
struct Entry {
  Kind kind = Kind::Rebase;
  std::uint64_t target = 0;     // rebase: a vmaddr (PTR_64, PTR_ARM64E) or a vm offset (USERLAND24, every auth rebase)
  std::uint8_t high8 = 0;       // plain rebase: the pointer's top byte
  std::uint32_t ordinal = 0;    // bind: index into the imports
  std::int64_t addend = 0;      // plain bind: PTR_64 0..255, arm64e signed 19 bits
  std::uint16_t diversity = 0;  // auth: the discriminator blended into the signature
  bool addrDiv = false;         // auth: the discriminator is blended with the entry's address
  std::uint8_t key = 0;         // auth: 0 IA, 1 IB, 2 DA, 3 DB
  std::uint32_t next = 0;       // strides to the next entry of the chain; 0 ends it
  bool operator==(const Entry&) const = default;
};

// Throws Malformed for a format not read here, an auth entry in PTR_64, or a field that must be
// zero and is not.
Entry decode(std::uint16_t format, std::uint64_t raw);
// PTR_64, PTR_ARM64E and PTR_ARM64E_USERLAND24. Throws Malformed when the kind does not exist in
// the format or a field does not fit its bits (an addend out of range, an ordinal too wide...).
std::uint64_t encode(std::uint16_t format, const Entry& entry);

struct Import {
  int libraryOrdinal = 0;  // signed: the special ordinals are negative
  bool weak = false;
  std::uint32_t nameOffset = 0;
  bool nameInPool = true;  // false: nameOffset lies past the symbol pool, or its string runs out of it
  std::string name;
  std::int64_t addend = 0;  // IMPORT_ADDEND(64) only
};

struct SegmentStarts {
  std::uint32_t segment = 0;  // index of the segment among the image's LC_SEGMENT_64 commands
  std::uint64_t fileOffset = 0;  // of this dyld_chained_starts_in_segment in the file
  std::uint32_t size = 0;
  std::uint16_t pageSize = 0, pointerFormat = 0;
  std::uint64_t segmentOffset = 0;  // the segment's vm offset from the image's base (__TEXT)
  std::uint32_t maxValidPointer = 0;
  std::vector<std::uint16_t> pageStarts;
};
// Where pointer_format lies inside a dyld_chained_starts_in_segment.
constexpr std::uint64_t STARTS_POINTER_FORMAT = 6;

struct Fixups {
  macho::Range range;  // the payload in the file
  std::uint32_t version = 0, startsOffset = 0, importsOffset = 0, symbolsOffset = 0, importsFormat = 0, symbolsFormat = 0;
  std::uint32_t segmentCount = 0;      // dyld_chained_starts_in_image.seg_count
  std::vector<SegmentStarts> starts;   // the segments that have fixups, in segment order
  std::vector<Import> imports;
};

// The image's one LC_DYLD_CHAINED_FIXUPS, checked as dyld checks it before it binds anything:
// version 0, every table inside the payload, one starts entry per segment, page sizes of 4 or 16
// KiB, page starts inside their pages (START_MULTI refused), one known pointer format for all
// segments and uncompressed symbols. An import whose name lies outside the symbol pool is kept,
// with nameInPool false, for the caller to report.
Fixups readFixups(const macho::Image& image);  // throws Malformed

struct Fixup {
  std::uint32_t segment = 0;
  std::uint64_t fileOffset = 0;  // of the entry in the file
  std::uint64_t vmOffset = 0;    // of the entry from the image's base
  std::uint16_t format = 0;
  std::uint64_t raw = 0;
  Entry entry;
};

// Every entry of every chain, page by page, in chain order: `visit` sees each entry before the
// walk follows its `next`, and may throw to stop there. Throws Malformed when a chain leaves its
// page or segment, or an entry does not decode.
void walkChains(const macho::Image& image, const Fixups& fixups, const std::function<void(const Fixup&)>& visit);
std::vector<Fixup> walkChains(const macho::Image& image, const Fixups& fixups);

// The vmaddr of __TEXT, from which vm offsets count; throws Malformed without one.
std::uint64_t imageBase(const macho::Image& image);

}  // namespace fernloop::check::chained
