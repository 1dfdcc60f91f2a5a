// Loads and stores with a displacement (opcodes 32 to 55), and the accesses they share with
// the indexed forms of opcode 31.
#include "ppc/fields.h"
#include "runtime/interp/families.h"

namespace rt::interp {

namespace {

// Displacement forms by opcode - 32, the odd ones (but stmw) being the update forms.
constexpr Access kByOpcode[] = {
    Access::Lwz, Access::Lwz, Access::Lbz, Access::Lbz, Access::Stw, Access::Stw, Access::Stb, Access::Stb,
    Access::Lhz, Access::Lhz, Access::Lha, Access::Lha, Access::Sth, Access::Sth, Access::Lwz, Access::Stw,
    Access::Lfs, Access::Lfs, Access::Lfd, Access::Lfd, Access::Stfs, Access::Stfs, Access::Stfd, Access::Stfd,
};

constexpr u32 kLmw = 46, kStmw = 47;

}  // namespace

void access(Ctx& c, Access kind, u32 reg, u32 ea) {
    switch (kind) {
        case Access::Lwz: c.r[reg] = rd32(ea); return;
        case Access::Lbz: c.r[reg] = rd8(ea); return;
        case Access::Lhz: c.r[reg] = rd16(ea); return;
        case Access::Lha: c.r[reg] = static_cast<u32>(static_cast<s32>(static_cast<s16>(rd16(ea)))); return;
        case Access::Lwbr: c.r[reg] = bswap32(rd32(ea)); return;
        case Access::Lhbr: c.r[reg] = bswap16(static_cast<u16>(rd16(ea))); return;
        case Access::Lfs: c.f[reg] = c.ps1[reg] = rdf32(ea); return;  // both slots
        case Access::Lfd: c.f[reg] = rdf64(ea); return;                // slot 0 only
        case Access::Stw: wr32(ea, c.r[reg]); return;
        case Access::Stb: wr8(ea, c.r[reg]); return;
        case Access::Sth: wr16(ea, c.r[reg]); return;
        case Access::Stwbr: wr32(ea, bswap32(c.r[reg])); return;
        case Access::Sthbr: wr16(ea, bswap16(static_cast<u16>(c.r[reg]))); return;
        case Access::Stfs: wrf32(ea, c.f[reg]); return;
        case Access::Stfd: wrf64(ea, c.f[reg]); return;
        case Access::Stfiw: wr32(ea, static_cast<u32>(bits64(c.f[reg]))); return;
    }
}

void execLoadStore(Ctx& c, u32 word) {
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
