// The memory accesses of one register that the displacement and the indexed loads and
// stores share, and their effective addresses.
#pragma once
#include "runtime/interp/interp.h"

namespace rt::interp {

// A memory access of one register, shared by the displacement and the indexed forms.
enum class Access { Lwz, Lbz, Lhz, Lha, Lwbr, Lhbr, Lfs, Lfd, Stw, Stb, Sth, Stwbr, Sthbr, Stfs, Stfd, Stfiw };
inline bool isStore(Access a) { return a >= Access::Stw; }
// Performs the access of register reg at ea, element by element through the guest-memory rules.
inline void access(Ctx& c, Access kind, u32 reg, u32 ea) {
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
// The update forms: loads write the base register before the load (a loaded rD equal to it
// wins), stores after the store.
inline void accessUpdate(Ctx& c, Access kind, u32 reg, u32 base, u32 ea) {
    if (isStore(kind)) {
        access(c, kind, reg, ea);
        c.r[base] = ea;
    } else {
        c.r[base] = ea;
        access(c, kind, reg, ea);
    }
}

// The effective address of a displacement or indexed form without update: register 0 reads 0.
inline u32 baseOr0(const Ctx& c, u32 a) { return a ? c.r[a] : 0; }

}  // namespace rt::interp
