// Opcode 59: single-precision arithmetic. Computed in host double precision on slot 0 of
// the operands, rounded once to single, written to both slots of the target; the fused forms
// of single operands round their exact result to single once (fusedMulAddSingle).
#include "ppc/fields.h"
#include "runtime/interp/fp_arith.h"
#include "runtime/interp/interp.h"

namespace rt {

namespace {
// xo5 codes of opcode 59: fdivs, fsubs, fadds, fsqrts, fres, fmuls, fmsubs, fmadds, fnmsubs, fnmadds.
constexpr u32 kOp59Forms = 1u << 18 | 1u << 20 | 1u << 21 | 1u << 22 | 1u << 24 | 1u << 25 | 1u << 28 |
                           1u << 29 | 1u << 30 | 1u << 31;
}  // namespace

void interpOp59(Ctx& c, u32 pc, u32 word) {
    const u32 xo = ppc::xo5(word);
    double v;
    if (!(kOp59Forms & (1u << xo)) ||
        !interp::fpArith(xo, c.f[ppc::rA(word)], c.f[ppc::rB(word)], c.f[ppc::rC(word)], true, v))
        c.unimplemented(pc, word);
    const u32 d = ppc::rD(word);
    c.f[d] = c.ps1[d] = Ctx::rs(v);
    if (ppc::rc(word)) c.rc1();
}

}  // namespace rt
