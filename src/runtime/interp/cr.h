// Opcode 19 apart from the branches: the condition-register logical forms, mcrf and isync.
#pragma once
#include "ppc/fields.h"
#include "runtime/interp/access.h"

namespace rt::interp {

inline void execCrForm(Ctx& c, u32 pc, u32 word) {
    const u32 xo = ppc::xo10(word);
    if (xo == 0) {  // mcrf
        c.cr[ppc::crfD(word)] = c.cr[ppc::crfS(word)];
        return;
    }
    if (xo == 150) return;  // isync
    const bool x = c.crbit(ppc::rA(word)), y = c.crbit(ppc::rB(word));
    bool v;
    switch (xo) {
        case 33: v = !(x || y); break;  // crnor
        case 129: v = x && !y; break;   // crandc
        case 193: v = x != y; break;    // crxor
        case 225: v = !(x && y); break; // crnand
        case 257: v = x && y; break;    // crand
        case 289: v = x == y; break;    // creqv
        case 417: v = x || !y; break;   // crorc
        case 449: v = x || y; break;    // cror
        default: c.unimplemented(pc, word);
    }
    c.setCrbit(ppc::rD(word), v);
}

}  // namespace rt::interp
