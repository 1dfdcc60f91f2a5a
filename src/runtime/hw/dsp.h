// The DSP interface registers: 16-bit mailbox, control and status registers at 0xCC005000.
#pragma once
#include "ctx.h"

namespace rt {

// Register access by offset within the hardware window, reached from rt::mmio_rd and
// rt::mmio_wr split into 16-bit accesses.
u16 dspRead16(u32 offset);
void dspWrite16(u32 offset, u16 value);

}  // namespace rt
