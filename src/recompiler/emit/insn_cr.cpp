// Opcode 19 apart from the branches: the condition-register logical forms, mcrf and isync.
#include "ppc/fields.h"
#include "recompiler/emit/insn_forms.h"

namespace zprrc {

namespace {

struct CrLogic {
    u32 xo;
    const char* expr;  // $X crbA, $Y crbB
};

constexpr CrLogic kCrLogic[] = {
    {33, "!($X || $Y)"},  // crnor
    {129, "$X && !$Y"},   // crandc
    {193, "$X != $Y"},    // crxor
    {225, "!($X && $Y)"}, // crnand
    {257, "$X && $Y"},    // crand
    {289, "$X == $Y"},    // creqv
    {417, "$X || !$Y"},   // crorc
    {449, "$X || $Y"},    // cror
};

constexpr u32 kBclr = 16, kBcctr = 528, kMcrf = 0, kIsync = 150;

}  // namespace

void emitOp19(Emitter& e, u32 word) {
    const u32 xo = ppc::xo10(word);
    if (xo == kBclr || xo == kBcctr) return emitBranch(e, word);
    if (xo == kMcrf) return e.addLine(format("c.cr[%u] = c.cr[%u];", ppc::crfD(word), ppc::crfS(word)));
    if (xo == kIsync) return e.addLine("// isync");
    for (const CrLogic& f : kCrLogic) {
        if (f.xo != xo) continue;
        const std::string expr = fill(f.expr, {{'X', format("c.crbit(%u)", ppc::rA(word))},
                                               {'Y', format("c.crbit(%u)", ppc::rB(word))}});
        return e.addLine(format("c.setCrbit(%u, %s);", ppc::rD(word), expr.c_str()));
    }
    throw Unsupported{format("op19 xo%u", xo)};
}

}  // namespace zprrc
