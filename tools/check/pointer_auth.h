// pointer_auth.h — which A64 instruction words are pointer-authentication instructions outside the
// hint space: those an A8-A11 chip (Armv8.0) does not have and takes as undefined.
#pragma once

#include <cstdint>
#include <string_view>

namespace fernloop::check {

// The mnemonic, as llvm-mc spells it, of a non-hint pointer-authentication instruction (Armv8.3
// FEAT_PAuth: PAC*, AUT*, XPACI/XPACD, PACGA, BRAA..ERETAB, LDRAA/LDRAB); empty for any other
// word. The hint-space forms (PACIASP, AUTIASP, PACIA1716, XPACLRI...) are NOPs on older chips and
// answer empty, as do encodings the architecture leaves unallocated.
std::string_view pointerAuthInstruction(std::uint32_t word);

}  // namespace fernloop::check
