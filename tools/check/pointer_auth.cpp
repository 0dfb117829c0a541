// pointer_auth.cpp — the non-hint pointer-authentication instructions, recognised by their A64
// encoding classes. Field names are the Arm architecture reference's.
#include "pointer_auth.h"

namespace fernloop::check {

std::string_view pointerAuthInstruction(std::uint32_t w) {
  const std::uint32_t rn = (w >> 5) & 0x1f;

  // Data-processing (1 source): sf 1 S 11010110 opcode2 opcode Rn Rd. With sf=1, S=0 and
  // opcode2=00001 (bits 31-16 = 0xdac1) the opcode names PACIA..AUTDB (any Rn), PACIZA..AUTDZB and
  // XPACI/XPACD (Rn must be 11111; other Rn values are unallocated).
  if ((w >> 16) == 0xdac1) {
    static constexpr std::string_view keyed[8] = {"pacia", "pacib", "pacda", "pacdb", "autia", "autib", "autda", "autdb"};
    static constexpr std::string_view zero[8] = {"paciza", "pacizb", "pacdza", "pacdzb",
                                                 "autiza", "autizb", "autdza", "autdzb"};
    const std::uint32_t opcode = (w >> 10) & 0x3f;
    if (opcode < 8) return keyed[opcode];
    if (rn != 31) return {};
    if (opcode < 16) return zero[opcode - 8];
    if (opcode == 16) return "xpaci";
    if (opcode == 17) return "xpacd";
    return {};
  }

  // Data-processing (2 source): sf 0 S 11010110 Rm opcode Rn Rd; PACGA is sf=1, S=0, opcode=001100.
  if ((w & 0xffe0fc00) == 0x9ac03000) return "pacga";

  // Unconditional branch (register): 1101011 opc op2 op3 Rn op4. The authenticating branches have
  // op2=11111 and op3=00001M (M: the B key); opc picks the branch, op4 holds Rm or must be 11111.
  if ((w & 0xfe1ff800) == 0xd61f0800) {
    const bool b = (w >> 10) & 1;
    const std::uint32_t opc = (w >> 21) & 0xf, op4 = w & 0x1f;
    switch (opc) {
      case 0b0000: return op4 == 31 ? (b ? "brabz" : "braaz") : "";
      case 0b0001: return op4 == 31 ? (b ? "blrabz" : "blraaz") : "";
      case 0b0010: return rn == 31 && op4 == 31 ? (b ? "retab" : "retaa") : "";
      case 0b0100: return rn == 31 && op4 == 31 ? (b ? "eretab" : "eretaa") : "";
      case 0b1000: return b ? "brab" : "braa";
      case 0b1001: return b ? "blrab" : "blraa";
      default: return {};
    }
  }

  // Load/store register (pac): size=11 111 V=0 00 M S 1 imm9 W 1 Rn Rt. Bit 21 and bit 10 set tell it
  // from the other 64-bit integer loads of that class (register offset has bits 11-10 = 10, the
  // atomics 00); M is the B key.
  if ((w & 0xff200400) == 0xf8200400) return (w >> 23) & 1 ? "ldrab" : "ldraa";

  return {};
}

}  // namespace fernloop::check
