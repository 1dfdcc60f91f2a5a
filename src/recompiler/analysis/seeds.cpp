// First pass of discovery: entries and code references that one module's words give.
#include <algorithm>
#include <iterator>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

constexpr u8 kRelAddr32 = 1, kRelAddr16Lo = 4, kRelRel24 = 10;

// Addresses built by lis followed by addi or ori in main.dol. Only lis sets a register;
// the values hold until the next lis of that register or the next section.
struct RegisterTracker {
    u32 value[32] = {};
    bool known[32] = {};

    void reset() { std::fill(std::begin(known), std::end(known), false); }

    // The address built by w, if it builds one.
    bool step(u32 w, u32& built) {
        switch (ppc::opcode(w)) {
        case 15:
            if (ppc::rA(w) == 0) {
                value[ppc::rD(w)] = ppc::uimm(w) << 16;
                known[ppc::rD(w)] = true;
            }
            return false;
        case 14:
            if (ppc::rA(w) == 0 || !known[ppc::rA(w)]) return false;
            built = value[ppc::rA(w)] + ppc::simm(w);
            return true;
        case 24:
            if (!known[ppc::rS(w)]) return false;
            built = value[ppc::rS(w)] + ppc::uimm(w);
            return true;
        default:
            return false;
        }
    }
};

void scanCode(const Module& m, const Section& s, SeedTable& seeds, RegisterTracker& regs) {
    Seeds& own = seeds[m.id];
    if (m.read32(s.addr) != 0) own.entries.insert(s.addr);
    regs.reset();
    for (u64 a64 = s.addr; a64 < u64(s.addr) + s.size; a64 += 4) {
        u32 a = u32(a64), w = m.read32(a);
        if (ppc::opcode(w) == 18 && ppc::lk(w)) {
            BranchTarget t = branchTarget(m, a, w);
            if (t.module == m.id && t.addr == a + 4) continue;  // reads the program counter
            seeds[t.module].entries.insert(t.addr);
        } else if (ppc::opcode(w) == 18 && m.id != 0) {
            const Reloc* r = m.relocAt(a, false);
            if (r && r->type == kRelRel24 && r->targetModule != m.id) seeds[r->targetModule].entries.insert(r->target);
        }
        if (m.id != 0) {
            const Reloc* r = m.relocAt(a, true);
            if (r && r->type == kRelAddr16Lo) seeds[r->targetModule].refs[r->target].push_back({m.id, 0});
        } else if (u32 built; regs.step(w, built)) {
            if (m.isCode(built)) own.refs[built].push_back({0, 0});
            else if (m.inData(built)) own.dataBuilt.insert(built);
        }
    }
}

// main.dol data words that hold code addresses.
void scanData(const Module& m, const Section& s, Seeds& own) {
    for (u64 a64 = s.addr; a64 + 4 <= u64(s.addr) + s.size; a64 += 4) {
        u32 a = u32(a64), v = m.read32(a);
        if (m.isCode(v)) own.refs[v].push_back({0, a});
    }
}

}  // namespace

void collectSeeds(const Module& m, SeedTable& seeds) {
    RegisterTracker regs;
    for (const Section& s : m.sections)
        if (s.exec && s.fileOffset != 0 && s.size != 0) scanCode(m, s, seeds, regs);
    Seeds& own = seeds[m.id];
    if (m.id == 0) {
        for (const Section& s : m.sections)
            if (!s.exec && s.fileOffset != 0) scanData(m, s, own);
        own.entries.insert(m.entry);
    } else {
        for (const auto& [at, list] : m.relocs)
            for (const Reloc& r : list)
                if (r.type == kRelAddr32) seeds[r.targetModule].refs[r.target].push_back({m.id, at});
    }
    for (u32 f : {m.prolog, m.epilog, m.unresolved})
        if (f != 0) own.entries.insert(f);
}

}  // namespace zprrc
