// Integer arithmetic, logic and compares with an immediate, the rotates and the traps.
#pragma once
#include "ppc/fields.h"
#include "runtime/interp/access.h"

namespace rt::interp {

[[gnu::always_inline]] inline void execIntegerImm(Ctx& c, u32 pc, u32 word) {
    const u32 d = ppc::rD(word), a = ppc::rA(word);
    const u32 simm = ppc::simm(word), uimm = ppc::uimm(word);
    switch (ppc::opcode(word)) {
        case 7: c.r[d] = c.r[a] * simm; return;                    // mulli
        case 8: c.r[d] = c.addCarry(~c.r[a], simm, 1); return;     // subfic
        case 10: c.cmpu(ppc::crfD(word), c.r[a], uimm); return;    // cmpli
        case 11: c.cmps(ppc::crfD(word), static_cast<s32>(c.r[a]), static_cast<s32>(simm)); return;  // cmpi
        case 12: c.r[d] = c.addCarry(c.r[a], simm, 0); return;     // addic
        case 13: c.r[d] = c.addCarry(c.r[a], simm, 0); c.rc0(c.r[d]); return;  // addic.
        case 14: c.r[d] = baseOr0(c, a) + simm; return;            // addi
        case 15: c.r[d] = baseOr0(c, a) + (uimm << 16); return;    // addis
        // The logic forms: S is the source, A the target.
        case 24: c.r[a] = c.r[d] | uimm; return;                   // ori
        case 25: c.r[a] = c.r[d] | (uimm << 16); return;           // oris
        case 26: c.r[a] = c.r[d] ^ uimm; return;                   // xori
        case 27: c.r[a] = c.r[d] ^ (uimm << 16); return;           // xoris
        case 28: c.r[a] = c.r[d] & uimm; c.rc0(c.r[a]); return;    // andi.
        case 29: c.r[a] = c.r[d] & (uimm << 16); c.rc0(c.r[a]); return;  // andis.
        default: c.unimplemented(pc, word);
    }
}

[[gnu::always_inline]] inline void execRotate(Ctx& c, u32 word) {
    const u32 s = c.r[ppc::rS(word)], a = ppc::rA(word);
    const u32 mask = ppc::rotMask(ppc::mb(word), ppc::me(word));
    const u32 n = ppc::opcode(word) == 23 ? c.r[ppc::rB(word)] : ppc::sh(word);
    const u32 rotated = Ctx::rotl(s, n);
    if (ppc::opcode(word) == 20)
        c.r[a] = (rotated & mask) | (c.r[a] & ~mask);
    else
        c.r[a] = rotated & mask;
    if (ppc::rc(word)) c.rc0(c.r[a]);
}

inline void execTrap(Ctx& c, u32 pc, u32 to, u32 a, u32 b) {
    // TO bits from the most significant: signed less, signed greater, equal, unsigned less, unsigned greater.
    const s32 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
    const bool hit = ((to & 0x10) && sa < sb) || ((to & 0x08) && sa > sb) || ((to & 0x04) && a == b) ||
                     ((to & 0x02) && a < b) || ((to & 0x01) && a > b);
    if (hit) c.trap(pc);
}

}  // namespace rt::interp
