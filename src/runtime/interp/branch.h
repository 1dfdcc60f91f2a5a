// Branches: jumps inside the interpreted range (polling on the way back), calls through the
// dispatch, returns as leaving the function, and a branch out of the range as a call
// followed by leaving.
#pragma once
#include "ppc/fields.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/access.h"

namespace rt::interp {

namespace branch_detail {

inline constexpr u32 kBoNoCtr = 0x04;   // ctr is not counted down
inline constexpr u32 kBoCtrZero = 0x02; // branch when ctr reaches 0 (else when it does not)
inline constexpr u32 kBoTrue = 0x08;    // the condition bit must be set (else clear)
inline constexpr u32 kBoNoCond = 0x10;  // the condition bit is not tested

// The condition of a conditional branch; counts ctr down unless BO says not to.
inline bool condition(Ctx& c, u32 bo, u32 bi) {
    if (!(bo & kBoNoCtr)) {
        --c.ctr;
        if ((c.ctr == 0) != ((bo & kBoCtrZero) != 0)) return false;
    }
    return (bo & kBoNoCond) || c.crbit(bi) == ((bo & kBoTrue) ? 1u : 0u);
}

inline bool inRange(const InterpRange& range, u32 a) { return range.contains(a) || isGuestCode(a); }

// A taken branch without link to a target: inside the range it continues there (polling
// when it goes back); outside, the target runs as a call and the function is left.
inline u32 jump(Ctx& c, u32 pc, u32 target, const InterpRange& range, bool pollBack) {
    if (inRange(range, target)) {
        if (pollBack && target <= pc) c.poll();
        return target;
    }
    c.call(target);
    return kInterpLeave;
}

// A branch with link: lr gets the next word whether or not the branch is taken; a link to
// the next word only reads the program counter (bl $+4, bcl 20,31,$+4) and calls nothing.
inline u32 link(Ctx& c, u32 pc, u32 target, bool taken) {
    c.lr = pc + 4;
    if (taken && target != pc + 4) c.call(target);
    return pc + 4;
}

}  // namespace branch_detail
using namespace branch_detail;

[[gnu::always_inline]] inline u32 execBranch(Ctx& c, u32 pc, u32 word, const InterpRange& range) {
    switch (ppc::opcode(word)) {
        case 18: {  // b
            const u32 target = (ppc::aa(word) ? 0 : pc) + ppc::li(word);
            return ppc::lk(word) ? link(c, pc, target, true) : jump(c, pc, target, range, true);
        }
        case 16: {  // bc
            const u32 target = (ppc::aa(word) ? 0 : pc) + ppc::bd(word);
            const bool taken = condition(c, ppc::bo(word), ppc::bi(word));
            if (ppc::lk(word)) return link(c, pc, target, taken);
            return taken ? jump(c, pc, target, range, true) : pc + 4;
        }
        default: break;
    }
    if (ppc::xo10(word) == 16) {  // bclr
        const u32 target = c.lr;
        const bool taken = condition(c, ppc::bo(word), ppc::bi(word));
        if (!ppc::lk(word)) return taken ? kInterpLeave : pc + 4;
        c.lr = pc + 4;
        if (taken) c.call(target);
        return pc + 4;
    }
    // bcctr never counts ctr down, whatever BO says.
    const bool taken = condition(c, ppc::bo(word) | kBoNoCtr, ppc::bi(word));
    if (ppc::lk(word)) {
        c.lr = pc + 4;
        if (taken) c.call(c.ctr);
        return pc + 4;
    }
    return taken ? jump(c, pc, c.ctr, range, false) : pc + 4;
}

}  // namespace rt::interp
