// Direct branch targets: the displacement of the word, or in a REL the branch's relocation.
#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

constexpr u8 kRelRel24 = 10, kRelRel14 = 11;

BranchTarget target(const Module& m, u32 a, u32 w, u8 relocType, u32 displacement) {
    if (m.id != 0)
        if (const Reloc* r = m.relocAt(a, false); r && r->type == relocType) return {r->targetModule, r->target};
    return {m.id, ppc::aa(w) ? displacement : a + displacement};
}

}  // namespace

BranchTarget branchTarget(const Module& m, u32 a, u32 w) { return target(m, a, w, kRelRel24, ppc::li(w)); }

BranchTarget condBranchTarget(const Module& m, u32 a, u32 w) { return target(m, a, w, kRelRel14, ppc::bd(w)); }

bool branchAlways(u32 bo) { return (bo & 0x14) == 0x14; }

}  // namespace zprrc
