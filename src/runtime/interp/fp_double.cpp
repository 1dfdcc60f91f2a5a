// Opcode 63: double-precision arithmetic, moves, conversions, compares and the FPSCR moves.
// Results go to slot 0 only (frsp to both slots); nothing but the compares and the FPSCR
// moves writes the FPSCR.
#include "ppc/fields.h"
#include "runtime/interp/fp_arith.h"
#include "runtime/interp/interp.h"

namespace rt {

namespace {

// xo5 codes of opcode 63: fdiv, fsub, fadd, fsqrt, fsel, fmul, frsqrte, fmsub, fmadd, fnmsub, fnmadd.
constexpr u32 kOp63AForms = 1u << 18 | 1u << 20 | 1u << 21 | 1u << 22 | 1u << 23 | 1u << 25 | 1u << 26 |
                            1u << 28 | 1u << 29 | 1u << 30 | 1u << 31;
constexpr u64 kHighWord = 0xFFF8000000000000ull;  // the upper word fctiw and mffs leave

// The X-forms; false for a code outside the list.
bool xForm(Ctx& c, u32 word) {
    const u32 d = ppc::rD(word);
    const double b = c.f[ppc::rB(word)];
    const u32 xo = ppc::xo10(word);
    if (interp::signBit(xo, b, c.f[d])) return true;
    switch (xo) {
        case 0:
        case 32: c.fcmp(ppc::crfD(word), c.f[ppc::rA(word)], b); return true;  // fcmpu, fcmpo
        case 12: c.f[d] = c.ps1[d] = Ctx::rs(b); return true;                  // frsp
        case 14: c.f[d] = dbl(kHighWord | Ctx::fctiw(b, false)); return true;
        case 15: c.f[d] = dbl(kHighWord | Ctx::fctiw(b, true)); return true;
        case 38: c.fpscr |= 0x80000000u >> d; return true;                     // mtfsb1
        case 64: c.cr[ppc::crfD(word)] = static_cast<u8>((c.fpscr >> (28 - 4 * ppc::crfS(word))) & 0xF); return true;
        case 70: c.fpscr &= ~(0x80000000u >> d); return true;                  // mtfsb0
        case 72: c.f[d] = b; return true;                                      // fmr
        case 134: {                                                            // mtfsfi
            const u32 s = 28 - 4 * ppc::crfD(word);
            c.fpscr = (c.fpscr & ~(0xFu << s)) | (ppc::fpImm(word) << s);
            return true;
        }
        case 583: c.f[d] = dbl(kHighWord | c.fpscr); return true;              // mffs
        case 711: {                                                            // mtfsf
            const u32 m = ppc::fpscrFieldMask(ppc::fm(word));
            c.fpscr = (c.fpscr & ~m) | (static_cast<u32>(bits64(b)) & m);
            return true;
        }
        default: return false;
    }
}

}  // namespace

void interpOp63(Ctx& c, u32 pc, u32 word) {
    const u32 xo5 = ppc::xo5(word);
    if (kOp63AForms & (1u << xo5)) {
        interp::fpArith(xo5, c.f[ppc::rA(word)], c.f[ppc::rB(word)], c.f[ppc::rC(word)], false, c.f[ppc::rD(word)]);
        if (ppc::rc(word)) c.rc1();
        return;
    }
    if (!xForm(c, word)) c.unimplemented(pc, word);
    // The compares and mcrfs write a CR field themselves and never copy the FPSCR into CR1.
    const u32 xo = ppc::xo10(word);
    if (ppc::rc(word) && xo != 0 && xo != 32 && xo != 64) c.rc1();
}

}  // namespace rt
