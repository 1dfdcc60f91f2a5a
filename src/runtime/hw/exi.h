// The EXI bus registers: three channels of five 32-bit registers at 0xCC006800.
#pragma once
#include "ctx.h"

namespace rt {

// Register access by offset within the hardware window (0x6800 to 0x683B; others read 0
// and ignore writes). Reached from rt::mmio_rd and rt::mmio_wr with whole words only.
u32 exiRead(u32 offset);
void exiWrite(u32 offset, u32 value);

}  // namespace rt
