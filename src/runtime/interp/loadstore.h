// Loads and stores with a displacement: opcodes 32 to 55.
#pragma once
#include "ppc/fields.h"
#include "runtime/interp/access.h"

namespace rt::interp {

namespace loadstore_detail {

// Displacement forms by opcode - 32, the odd ones (but stmw) being the update forms.
inline constexpr Access kByOpcode[] = {
    Access::Lwz, Access::Lwz, Access::Lbz, Access::Lbz, Access::Stw, Access::Stw, Access::Stb, Access::Stb,
    Access::Lhz, Access::Lhz, Access::Lha, Access::Lha, Access::Sth, Access::Sth, Access::Lwz, Access::Stw,
    Access::Lfs, Access::Lfs, Access::Lfd, Access::Lfd, Access::Stfs, Access::Stfs, Access::Stfd, Access::Stfd,
};

inline constexpr u32 kLmw = 46, kStmw = 47;

}  // namespace loadstore_detail
using namespace loadstore_detail;

[[gnu::always_inline]] inline void execLoadStore(Ctx& c, u32 word) {
    const u32 op = ppc::opcode(word), reg = ppc::rD(word), a = ppc::rA(word);
    if (op == kLmw || op == kStmw) {
        // The address is taken once, so a base register among the loaded ones moves no later address.
        const u32 ea = baseOr0(c, a) + ppc::simm(word);
        for (u32 i = reg; i < 32; ++i) {
            if (op == kLmw)
                c.r[i] = rd32(ea + (i - reg) * 4);
            else
                wr32(ea + (i - reg) * 4, c.r[i]);
        }
        return;
    }
    const Access kind = kByOpcode[op - 32];
    if (op & 1) return accessUpdate(c, kind, reg, a, c.r[a] + ppc::simm(word));
    access(c, kind, reg, baseOr0(c, a) + ppc::simm(word));
}

}  // namespace rt::interp
