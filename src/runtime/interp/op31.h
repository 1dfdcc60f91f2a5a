// Opcode 31: register arithmetic and logic, shifts, compares, the register trap, indexed
// loads and stores, string forms, condition-register, special-register and machine-state
// moves, and the cache and synchronisation forms.
#pragma once
#include "ppc/fields.h"
#include "runtime/interp/access.h"
#include "runtime/interp/integer.h"

namespace rt::interp {

namespace op31_detail {

inline constexpr u32 kXer = 1, kLr = 8, kCtr = 9, kGqr0 = 912, kGqr7 = 919, kTbu = 269;

inline u32 mfspr(Ctx& c, u32 n) {
    if (n == kXer) return c.getXer();
    if (n == kLr) return c.lr;
    if (n == kCtr) return c.ctr;
    if (n >= kGqr0 && n <= kGqr7) return c.gqr[n - kGqr0];
    return c.mfspr(n);
}

inline void mtspr(Ctx& c, u32 n, u32 v) {
    if (n == kXer) return c.setXer(v);
    if (n == kLr) return void(c.lr = v);
    if (n == kCtr) return void(c.ctr = v);
    if (n >= kGqr0 && n <= kGqr7) return void(c.gqr[n - kGqr0] = v);
    c.mtspr(n, v);
}

}  // namespace op31_detail
using namespace op31_detail;

// The 10-bit codes execOp31 runs (all others are refused). The dispatch compiles a handler
// of its own for each; any code missing here still runs, through the whole switch.
inline constexpr u32 kOp31Codes[] = {
    266, 10, 138, 202, 234, 40, 8, 136, 200, 232, 104, 235, 75, 11, 491, 459,        // arithmetic
    28, 60, 444, 412, 124, 476, 316, 284, 24, 536, 792, 824, 922, 954, 26,           // logic and shifts
    23, 20, 87, 279, 343, 534, 790, 535, 599, 151, 215, 407, 662, 918, 663, 727, 983,  // indexed
    55, 119, 311, 375, 567, 631, 183, 247, 439, 695, 759,                             // indexed with update
    0, 32, 4, 150, 19, 144, 512, 83, 146, 339, 467, 371, 597, 725, 1014,              // compare, system
    54, 86, 246, 278, 306, 470, 566, 598, 854, 982,                                   // cache and sync
};

[[gnu::always_inline]] inline void execOp31(Ctx& c, u32 pc, u32 word) {
    const u32 d = ppc::rD(word), a = ppc::rA(word), b = ppc::rB(word);
    u32& rd = c.r[d];
    u32& ra = c.r[a];
    const u32 vb = c.r[b];
    // One switch on the 10-bit code. The arithmetic forms stand at their 9-bit code; with OE
    // set (512 above it) they are refused, as the generated code keeps no overflow state.
    switch (ppc::xo10(word)) {
        // arithmetic: the result goes to D
        case 266: rd = ra + vb; break;                               // add
        case 10: rd = c.addCarry(ra, vb, 0); break;                  // addc
        case 138: rd = c.addCarry(ra, vb, c.ca); break;              // adde
        case 202: rd = c.addCarry(ra, 0, c.ca); break;               // addze
        case 234: rd = c.addCarry(ra, 0xFFFFFFFFu, c.ca); break;     // addme
        case 40: rd = vb - ra; break;                                // subf
        case 8: rd = c.addCarry(~ra, vb, 1); break;                  // subfc
        case 136: rd = c.addCarry(~ra, vb, c.ca); break;             // subfe
        case 200: rd = c.addCarry(~ra, 0, c.ca); break;              // subfze
        case 232: rd = c.addCarry(~ra, 0xFFFFFFFFu, c.ca); break;    // subfme
        case 104: rd = 0u - ra; break;                               // neg
        case 235: rd = ra * vb; break;                               // mullw
        case 75: rd = Ctx::mulhw(ra, vb); break;                     // mulhw
        case 11: rd = Ctx::mulhwu(ra, vb); break;                    // mulhwu
        case 491: rd = Ctx::divw(ra, vb); break;                     // divw
        case 459: rd = Ctx::divwu(ra, vb); break;                    // divwu
        case 266 + 512: case 10 + 512: case 138 + 512: case 202 + 512: case 234 + 512: case 40 + 512:
        case 8 + 512: case 136 + 512: case 200 + 512: case 232 + 512: case 104 + 512: case 235 + 512:
        case 75 + 512: case 11 + 512: case 491 + 512: case 459 + 512:
            c.unimplemented(pc, word);

        // logic, shifts, extension and count: the source is S (in D's field), the result goes to A
        case 28: ra = rd & vb; goto logic;                           // and
        case 60: ra = rd & ~vb; goto logic;                          // andc
        case 444: ra = rd | vb; goto logic;                          // or
        case 412: ra = rd | ~vb; goto logic;                         // orc
        case 124: ra = ~(rd | vb); goto logic;                       // nor
        case 476: ra = ~(rd & vb); goto logic;                       // nand
        case 316: ra = rd ^ vb; goto logic;                          // xor
        case 284: ra = ~(rd ^ vb); goto logic;                       // eqv
        case 24: ra = Ctx::slw(rd, vb); goto logic;                  // slw
        case 536: ra = Ctx::srw(rd, vb); goto logic;                 // srw
        case 792: ra = c.sraw(rd, vb); goto logic;                   // sraw
        case 824: ra = c.sraw(rd, ppc::sh(word)); goto logic;        // srawi
        case 922: ra = static_cast<u32>(static_cast<s32>(static_cast<s16>(rd))); goto logic;  // extsh
        case 954: ra = static_cast<u32>(static_cast<s32>(static_cast<s8>(rd))); goto logic;   // extsb
        case 26: ra = Ctx::cntlzw(rd); goto logic;                   // cntlzw

        // indexed loads and stores (lwarx a plain lwzx); the remaining forms ignore Rc
        case 23: case 20: return access(c, Access::Lwz, d, baseOr0(c, a) + vb);
        case 87: return access(c, Access::Lbz, d, baseOr0(c, a) + vb);
        case 279: return access(c, Access::Lhz, d, baseOr0(c, a) + vb);
        case 343: return access(c, Access::Lha, d, baseOr0(c, a) + vb);
        case 534: return access(c, Access::Lwbr, d, baseOr0(c, a) + vb);
        case 790: return access(c, Access::Lhbr, d, baseOr0(c, a) + vb);
        case 535: return access(c, Access::Lfs, d, baseOr0(c, a) + vb);
        case 599: return access(c, Access::Lfd, d, baseOr0(c, a) + vb);
        case 151: return access(c, Access::Stw, d, baseOr0(c, a) + vb);
        case 215: return access(c, Access::Stb, d, baseOr0(c, a) + vb);
        case 407: return access(c, Access::Sth, d, baseOr0(c, a) + vb);
        case 662: return access(c, Access::Stwbr, d, baseOr0(c, a) + vb);
        case 918: return access(c, Access::Sthbr, d, baseOr0(c, a) + vb);
        case 663: return access(c, Access::Stfs, d, baseOr0(c, a) + vb);
        case 727: return access(c, Access::Stfd, d, baseOr0(c, a) + vb);
        case 983: return access(c, Access::Stfiw, d, baseOr0(c, a) + vb);
        case 55: return accessUpdate(c, Access::Lwz, d, a, ra + vb);
        case 119: return accessUpdate(c, Access::Lbz, d, a, ra + vb);
        case 311: return accessUpdate(c, Access::Lhz, d, a, ra + vb);
        case 375: return accessUpdate(c, Access::Lha, d, a, ra + vb);
        case 567: return accessUpdate(c, Access::Lfs, d, a, ra + vb);
        case 631: return accessUpdate(c, Access::Lfd, d, a, ra + vb);
        case 183: return accessUpdate(c, Access::Stw, d, a, ra + vb);
        case 247: return accessUpdate(c, Access::Stb, d, a, ra + vb);
        case 439: return accessUpdate(c, Access::Sth, d, a, ra + vb);
        case 695: return accessUpdate(c, Access::Stfs, d, a, ra + vb);
        case 759: return accessUpdate(c, Access::Stfd, d, a, ra + vb);

        case 0: return c.cmps(ppc::crfD(word), static_cast<s32>(ra), static_cast<s32>(vb));  // cmp
        case 32: return c.cmpu(ppc::crfD(word), ra, vb);                                    // cmpl
        case 4: return execTrap(c, pc, d, ra, vb);                                          // tw
        case 150:  // stwcx.: no reservation is kept, so it always stores and reports success
            wr32(baseOr0(c, a) + vb, rd);
            c.cr[0] = static_cast<u8>(2 | c.so);
            return;
        case 19: rd = c.getCr(); return;                  // mfcr
        case 144: return c.mtcrf(ppc::crm(word), rd);     // mtcrf
        case 512:                                         // mcrxr
            c.cr[ppc::crfD(word)] = static_cast<u8>(c.so << 3 | c.ov << 2 | c.ca << 1);
            c.so = c.ov = c.ca = 0;
            return;
        case 83: rd = c.msr; return;                      // mfmsr
        case 146: return c.mtmsr(rd);                     // mtmsr
        case 339: rd = mfspr(c, ppc::spr(word)); return;
        case 467: return mtspr(c, ppc::spr(word), rd);
        case 371: rd = ppc::spr(word) == kTbu ? c.timebaseHi() : c.timebaseLo(); return;  // mftb
        case 597: return c.lswi(d, baseOr0(c, a), b ? b : 32);
        case 725: return c.stswi(d, baseOr0(c, a), b ? b : 32);
        case 1014: return c.dcbz(baseOr0(c, a) + vb);
        // dcbst, dcbf, dcbtst, dcbt, tlbie, dcbi, tlbsync, sync, eieio, icbi
        case 54: case 86: case 246: case 278: case 306: case 470: case 566: case 598: case 854: case 982: return;
        default: c.unimplemented(pc, word);
    }
    if (ppc::rc(word)) c.rc0(rd);
    return;
logic:
    if (ppc::rc(word)) c.rc0(ra);
}

}  // namespace rt::interp
