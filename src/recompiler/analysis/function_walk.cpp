// One function's walk from its entry up to its limit: the paths its branches take, the
// highest word reached, branches that leave it and its jump tables.
#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

constexpr u32 kBclr = 16, kBcctr = 528, kRfi = 50;

struct Walk {
    const Module& m;
    u32 entry, limit;
    std::vector<bool> visited;  // one bit per word of [entry, limit)
    std::vector<u32> work;
    FunctionBody body;

    bool inside(u32 a) const { return a >= entry && a < limit; }

    void branchTo(const BranchTarget& t) {
        if (t.module != m.id) return;
        if (inside(t.addr)) work.push_back(t.addr);
        else body.outTargets.push_back(t.addr);
    }

    // Acts on the word at a; false when the path ends there.
    bool step(u32 a, u32 w) {
        u32 op = ppc::opcode(w);
        if (op == 16) {
            if (ppc::lk(w)) return true;
            branchTo(condBranchTarget(m, a, w));
            return !branchAlways(ppc::bo(w));
        }
        if (op == 18) {
            if (ppc::lk(w)) return true;
            branchTo(branchTarget(m, a, w));
            return false;
        }
        if (op != 19) return true;
        switch (ppc::xo10(w)) {
        case kBclr:
            return ppc::lk(w) || !branchAlways(ppc::bo(w));
        case kBcctr: {
            if (ppc::lk(w)) return true;
            std::vector<u32> words;
            std::vector<u32> targets = findJumpTable(m, a, entry, limit, words);
            if (!targets.empty()) {
                work.insert(work.end(), targets.begin(), targets.end());
                body.tableWords.insert(body.tableWords.end(), words.begin(), words.end());
                body.tables.push_back(JumpTable{a, std::move(targets)});
            }
            return !branchAlways(ppc::bo(w) | 0x04);  // bcctr never counts down ctr
        }
        case kRfi:
            return false;
        default:
            return true;
        }
    }

    void run() {
        body.end = entry + 4;
        work.push_back(entry);
        while (!work.empty()) {
            u32 a = work.back();
            work.pop_back();
            if (a & 3) continue;  // no instruction starts there
            while (inside(a) && !visited[(a - entry) / 4]) {
                visited[(a - entry) / 4] = true;
                if (a + 4 > body.end) body.end = a + 4;
                if (!step(a, m.read32(a))) break;
                a += 4;
            }
        }
    }
};

}  // namespace

FunctionBody buildFunction(const Module& m, u32 entry, u32 limit) {
    Walk walk{m, entry, limit, std::vector<bool>(limit > entry ? (u64(limit) - entry + 3) / 4 : 0), {}, {}};
    walk.run();
    return std::move(walk.body);
}

}  // namespace zprrc
