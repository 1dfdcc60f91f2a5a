// The SDK's SRAM image in guest memory.
#pragma once
#include "ctx.h"

namespace rt {

extern u32 g_sram;     // guest address of the 64-byte SRAM image, 0 until first needed
extern u32 g_sramEx;   // its extended part, g_sram + 20

// Finds the SDK's SRAM control block (or takes host memory for one) and writes the
// defaults, on the first call.
void ensureSram();

}  // namespace rt
