// Named fields of a PowerPC instruction word, shared by the recompiler, the interpreter and
// the disassembly in test messages. Bit 0 is the least significant bit of the word.
#pragma once
#include <cstdint>

namespace ppc {

using u32 = std::uint32_t;
using s32 = std::int32_t;

constexpr u32 opcode(u32 w) { return w >> 26; }
constexpr u32 rD(u32 w) { return (w >> 21) & 31; }   // also rS, frD, frS, TO, BO, crbD
constexpr u32 rS(u32 w) { return rD(w); }
constexpr u32 rA(u32 w) { return (w >> 16) & 31; }   // also frA, BI, crbA
constexpr u32 rB(u32 w) { return (w >> 11) & 31; }   // also frB, SH, crbB
constexpr u32 rC(u32 w) { return (w >> 6) & 31; }    // frC, also MB
constexpr u32 crfD(u32 w) { return rD(w) >> 2; }
constexpr u32 crfS(u32 w) { return rA(w) >> 2; }
constexpr u32 sh(u32 w) { return rB(w); }
constexpr u32 mb(u32 w) { return (w >> 6) & 31; }
constexpr u32 me(u32 w) { return (w >> 1) & 31; }
constexpr u32 xo10(u32 w) { return (w >> 1) & 0x3FF; }  // opcodes 19, 31, 63 (X forms)
constexpr u32 xo9(u32 w) { return (w >> 1) & 0x1FF; }   // opcode 31 XO forms (without OE)
constexpr u32 xo5(u32 w) { return (w >> 1) & 31; }      // A forms of opcodes 4, 59, 63
constexpr u32 xo6(u32 w) { return (w >> 1) & 63; }      // paired-single indexed quantized forms
constexpr bool rc(u32 w) { return w & 1; }
constexpr bool oe(u32 w) { return (w >> 10) & 1; }
constexpr bool lk(u32 w) { return w & 1; }
constexpr bool aa(u32 w) { return (w >> 1) & 1; }
constexpr u32 uimm(u32 w) { return w & 0xFFFF; }
constexpr u32 simm(u32 w) { return static_cast<u32>(static_cast<s32>(static_cast<std::int16_t>(w & 0xFFFF))); }
constexpr u32 bo(u32 w) { return rD(w); }
constexpr u32 bi(u32 w) { return rA(w); }
// Branch displacements, sign-extended byte offsets.
constexpr u32 bd(u32 w) { return static_cast<u32>(static_cast<s32>(static_cast<std::int16_t>(w & 0xFFFC))); }
constexpr u32 li(u32 w) { return static_cast<u32>(static_cast<s32>((w & 0x03FFFFFC) << 6) >> 6); }
// SPR number of mfspr/mtspr: the two 5-bit halves are swapped in the word.
constexpr u32 spr(u32 w) { return ((w >> 16) & 31) | (((w >> 11) & 31) << 5); }
constexpr u32 crm(u32 w) { return (w >> 12) & 0xFF; }
constexpr u32 fm(u32 w) { return (w >> 17) & 0xFF; }    // mtfsf field mask
constexpr u32 fpImm(u32 w) { return (w >> 12) & 0xF; }  // mtfsfi immediate
// Quantized loads and stores: W bit, GQR index and 12-bit displacement (D forms); the
// indexed forms of opcode 4 have W at bit 10 and the GQR index at bits 7-9.
constexpr bool psqW(u32 w) { return (w >> 15) & 1; }
constexpr u32 psqI(u32 w) { return (w >> 12) & 7; }
constexpr u32 psqD(u32 w) { return static_cast<u32>(static_cast<s32>((w & 0xFFF) << 20) >> 20); }
constexpr bool psqxW(u32 w) { return (w >> 10) & 1; }
constexpr u32 psqxI(u32 w) { return (w >> 7) & 7; }

// The 32-bit mask of a rotate from bit mb to bit me in the processor's numbering (bit 0 the
// most significant); wraps around when me < mb.
constexpr u32 rotMask(u32 mb, u32 me) {
    const u32 b = 0xFFFFFFFFu >> mb;
    const u32 e = me == 31 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (me + 1));
    return me >= mb ? (b & e) : (b | e);
}
// The FPSCR bits an mtfsf field mask selects: FM's most significant bit is field 0 (the top nibble).
constexpr u32 fpscrFieldMask(u32 fm) {
    u32 mask = 0;
    for (u32 k = 0; k < 8; ++k)
        if (fm & (1u << k)) mask |= 0xFu << (4 * k);
    return mask;
}

}  // namespace ppc
