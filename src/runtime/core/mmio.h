// Hardware registers: the 64 KiB register mirror behind the 0xCC000000 window and the
// routing of guest accesses to the few blocks that behave (exported rt::mmio_rd and
// rt::mmio_wr are declared in ctx.h).
#pragma once
#include "ctx.h"

namespace rt {

// The mirror alone: no device, no log. Offsets are taken modulo 64 KiB.
u16 hwRead16(u32 offset);
u32 hwRead32(u32 offset);
void hwWrite16(u32 offset, u16 value);

}  // namespace rt
