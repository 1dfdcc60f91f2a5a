// The console's 16 MiB auxiliary memory (ARAM).
#pragma once
#include "ctx.h"

namespace rt {

inline constexpr u32 kAramSize = 0x1000000;

// Zero-filled from start-up and never freed, so device threads and the mixer may read it
// at any time.
extern u8 g_aram[kAramSize];

// Host pointer to an ARAM address, taken modulo 16 MiB.
inline u8* aramPtr(u32 address) { return g_aram + (address & (kAramSize - 1)); }

}  // namespace rt
