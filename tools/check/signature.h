// signature.h — verifying the code signature of one Mach-O image: the embedded SuperBlob, its
// SHA-256 CodeDirectory and every page hash, recomputed from the file.
#pragma once

#include "macho.h"
#include "report.h"

namespace fernloop::check {

// Code-signing blob layouts (all fields big-endian), written out from their documented form.
namespace cs {
constexpr std::uint32_t MAGIC_EMBEDDED_SIGNATURE = 0xfade0cc0;  // SuperBlob
constexpr std::uint32_t MAGIC_CODEDIRECTORY = 0xfade0c02;
constexpr std::uint32_t SLOT_CODEDIRECTORY = 0, SLOT_REQUIREMENTS = 2, SLOT_ENTITLEMENTS = 5, SLOT_DER_ENTITLEMENTS = 7;
// Special slots (the hashes of the other blobs) are reported, not checked: lld writes none.
constexpr std::uint32_t SLOT_ALTERNATE_CODEDIRECTORIES = 0x1000, SLOT_SIGNATURE = 0x10000;
constexpr std::uint8_t HASHTYPE_SHA256 = 2;
constexpr std::uint32_t FLAG_ADHOC = 0x2, FLAG_LINKER_SIGNED = 0x20000;
constexpr std::uint32_t SUPPORTS_EXECSEG = 0x20400;
constexpr std::uint64_t PAGE_SIZE = 4096;

// CodeDirectory field offsets.
constexpr std::uint64_t CD_VERSION = 8, CD_FLAGS = 12, CD_HASH_OFFSET = 16, CD_IDENT_OFFSET = 20,
                        CD_N_SPECIAL_SLOTS = 24, CD_N_CODE_SLOTS = 28, CD_CODE_LIMIT = 32, CD_HASH_SIZE = 36,
                        CD_HASH_TYPE = 37, CD_PAGE_SIZE = 39, CD_CODE_LIMIT_64 = 56, CD_EXEC_SEG_BASE = 64,
                        CD_EXEC_SEG_LIMIT = 72, CD_EXEC_SEG_FLAGS = 80, CD_HEADER_20400 = 88;
}  // namespace cs

// Fails "code-signature" for a missing or malformed signature, and one of the cd-* checks for
// each property of the CodeDirectory that is wrong; notes what the CodeDirectory says.
void checkCodeSignature(const macho::Image& image, Report& report);

}  // namespace fernloop::check
