// Opcode 59: single-precision arithmetic. Computed in host double precision on slot 0 of
// the operands, rounded once to single, written to both slots of the target; the fused forms
// of single operands round their exact result to single once (fusedMulAddSingle).
#include "ppc/fields.h"
#include "recompiler/emit/fp_text.h"

namespace zprrc {

namespace {
// xo5 codes of opcode 59: fdivs, fsubs, fadds, fsqrts, fres, fmuls, fmsubs, fmadds, fnmsubs, fnmadds.
constexpr u32 kOp59Forms = 1u << 18 | 1u << 20 | 1u << 21 | 1u << 22 | 1u << 24 | 1u << 25 | 1u << 28 |
                           1u << 29 | 1u << 30 | 1u << 31;
}  // namespace

void emitOp59(Emitter& e, u32 word) {
    const u32 xo = ppc::xo5(word);
    if (!(kOp59Forms & (1u << xo))) throw Unsupported{format("op59 xo%u", xo)};
    const std::string expr = singleArithText(xo, fprText(ppc::rA(word)), fprText(ppc::rB(word)),
                                             fprText(ppc::rC(word)), FusedRounding::Single);
    const u32 d = ppc::rD(word);
    e.addLine(format("{ const double t = %s; c.f[%u] = t; c.ps1[%u] = t; }", expr.c_str(), d, d));
    if (ppc::rc(word)) e.addLine("c.rc1();");
}

}  // namespace zprrc
