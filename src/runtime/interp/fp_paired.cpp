// Paired singles: opcode 4 (arithmetic, moves, merges, compares, the indexed quantized loads
// and stores, dcbz_l) and the quantized displacement forms psq_l, psq_lu, psq_st, psq_stu.
// The quantization itself is the context's (Ctx::psqLoad, Ctx::psqStore).
#include "ppc/fields.h"
#include "runtime/interp/families.h"
#include "runtime/interp/fp_arith.h"

namespace rt {

namespace {

// Both slots of D from values computed before either is written, so D may be any source.
void writePair(Ctx& c, u32 word, double s0, double s1, bool rounded) {
    const u32 d = ppc::rD(word);
    c.f[d] = rounded ? Ctx::rs(s0) : s0;
    c.ps1[d] = rounded ? Ctx::rs(s1) : s1;
    if (ppc::rc(word)) c.rc1();
}

// X-forms; false for a code outside the list.
bool xForm(Ctx& c, u32 word) {
    const u32 a = ppc::rA(word), b = ppc::rB(word);
    const u32 xo = ppc::xo10(word);
    double s0 = 0, s1 = 0;
    if (interp::signBit(xo, c.f[b], s0)) {
        interp::signBit(xo, c.ps1[b], s1);
        writePair(c, word, s0, s1, false);
        return true;
    }
    switch (xo) {
        case 0:
        case 32: c.fcmp(ppc::crfD(word), c.f[a], c.f[b]); return true;      // ps_cmpu0, ps_cmpo0
        case 64:
        case 96: c.fcmp(ppc::crfD(word), c.ps1[a], c.ps1[b]); return true;  // ps_cmpu1, ps_cmpo1
        case 72: writePair(c, word, c.f[b], c.ps1[b], false); return true;  // ps_mr
        case 528: writePair(c, word, c.f[a], c.f[b], false); return true;   // ps_merge00
        case 560: writePair(c, word, c.f[a], c.ps1[b], false); return true; // ps_merge01
        case 592: writePair(c, word, c.ps1[a], c.f[b], false); return true; // ps_merge10
        case 624: writePair(c, word, c.ps1[a], c.ps1[b], false); return true;  // ps_merge11
        case 1014: c.dcbz(interp::baseOr0(c, a) + c.r[b]); return true;     // dcbz_l
        default: return false;
    }
}

// psq_lx, psq_stx, psq_lux, psq_stux (xo6 6, 7, 38, 39); false for any other xo6.
bool indexedQuantized(Ctx& c, u32 word) {
    const u32 xo = ppc::xo6(word);
    if (xo != 6 && xo != 7 && xo != 38 && xo != 39) return false;
    const u32 d = ppc::rD(word), a = ppc::rA(word), b = ppc::rB(word);
    const bool store = xo & 1, update = xo >= 38;
    // The update forms read register A even when it is 0.
    const u32 ea = (update ? c.r[a] : interp::baseOr0(c, a)) + c.r[b];
    if (store)
        c.psqStore(d, ea, ppc::psqxW(word), ppc::psqxI(word));
    else
        c.psqLoad(d, ea, ppc::psqxW(word), ppc::psqxI(word));
    if (update) c.r[a] = ea;
    return true;
}

// A-forms; false for a code outside the table.
bool aForm(Ctx& c, u32 word) {
    const u32 a = ppc::rA(word), b = ppc::rB(word), m = ppc::rC(word);
    const double a0 = c.f[a], a1 = c.ps1[a], b0 = c.f[b], b1 = c.ps1[b], c0 = c.f[m], c1 = c.ps1[m];
    const u32 xo = ppc::xo5(word);
    double s0 = 0, s1 = 0;
    switch (xo) {
        case 10: writePair(c, word, a0 + b1, c1, true); return true;  // ps_sum0
        case 11: writePair(c, word, c0, a0 + b1, true); return true;  // ps_sum1
        case 12: case 13: case 14: case 15: {
            // ps_muls0/1 and ps_madds0/1: both slots of A times one slot of C (slot 1 for odd codes).
            const double k = (xo & 1) ? c1 : c0;
            const u32 form = xo < 14 ? 25 : 29;  // the product, or the fused multiply-add with B
            interp::fpArith(form, a0, b0, k, false, s0);
            interp::fpArith(form, a1, b1, k, false, s1);
            writePair(c, word, s0, s1, true);
            return true;
        }
        case 18: case 20: case 21: case 23: case 24: case 25: case 26: case 28: case 29: case 30: case 31:
            // ps_sel copies values; every other form rounds each slot to single.
            interp::fpArith(xo, a0, b0, c0, false, s0);
            interp::fpArith(xo, a1, b1, c1, false, s1);
            writePair(c, word, s0, s1, xo != 23);
            return true;
        default: return false;
    }
}

}  // namespace

void interpOp4(Ctx& c, u32 pc, u32 word) {
    if (xForm(c, word) || indexedQuantized(c, word) || aForm(c, word)) return;
    c.unimplemented(pc, word);
}

namespace interp {

void execQuantized(Ctx& c, u32 word) {
    const u32 d = ppc::rD(word), a = ppc::rA(word), op = ppc::opcode(word);
    const bool update = op == 57 || op == 61;
    // Register 0 reads 0 here in every form, as in the translated code; the update forms
    // write the address after the access, also to r0.
    const u32 ea = baseOr0(c, a) + ppc::psqD(word);
    if (op >= 60)
        c.psqStore(d, ea, ppc::psqW(word), ppc::psqI(word));
    else
        c.psqLoad(d, ea, ppc::psqW(word), ppc::psqI(word));
    if (update) c.r[a] = ea;
}

}  // namespace interp

}  // namespace rt
