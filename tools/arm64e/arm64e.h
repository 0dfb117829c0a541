// arm64e.h — fernloop-arm64e's two steps: an arm64e slice made from an arm64 dylib that lld linked
// with chained fixups, and a fat file of slices.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bytes.h"
#include "macho.h"

namespace fernloop::arm64e {

// Why an input cannot be used: one line, naming the file offset where there is one.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
  int slice = -1;  // makeFat: the index of the slice at fault
};

// The arm64e slice of a thin arm64 MH_DYLIB (cpusubtype ALL) whose fixups are chained in
// DYLD_CHAINED_PTR_64 and which is signed: the same bytes with cpusubtype 0x80000002
// (CPU_SUBTYPE_ARM64E with the pointer-authentication ABI, version 0), every segment's chains in
// DYLD_CHAINED_PTR_ARM64E (or DYLD_CHAINED_PTR_ARM64E_USERLAND24 for all of them when the imports
// outgrow 16-bit ordinals), each entry keeping its target, high8, ordinal and addend, and a new
// ad-hoc signature of the same layout (see resign). A pointer that is not 8-byte aligned is
// refused, never moved. Throws Refused.
std::vector<std::uint8_t> makeSlice(check::Bytes input);

// Rewrites the signature of `image` (whose load commands are those of `parsed`) over its current
// bytes: a SuperBlob holding one CodeDirectory at the offsets and sizes the old one had, version
// 0x20400, SHA-256 of every 4 KiB page up to the signature, the old identifier and flags, the
// executable segment __TEXT. Throws Refused when the old signature is not of that shape.
void resign(std::vector<std::uint8_t>& image, const check::macho::Image& parsed);

// A fat file (FAT_MAGIC) of the thin slices in this order: each fat_arch carries its slice's own
// cputype and cpusubtype, every slice starts at a multiple of 2^14 (align 14) and zeros fill the
// gaps; the last slice ends the file. Throws Refused naming the slice.
std::vector<std::uint8_t> makeFat(const std::vector<check::Bytes>& slices);

}  // namespace fernloop::arm64e
