// The guest time base and the locked-cache transfer behind the exported context
// operations (the operations themselves are members of rt::Ctx, declared in ctx.h).
#pragma once
#include "ctx.h"

namespace rt {

inline constexpr u64 kTimebaseHz = 40'500'000;

// Nanoseconds as time-base ticks, in exact integer arithmetic.
inline u64 ticksFromNs(u64 ns) {
    return (ns / 1'000'000'000) * kTimebaseHz + ((ns % 1'000'000'000) * kTimebaseHz) / 1'000'000'000;
}

// The guest time base now: ticks since the runtime's start time.
u64 timebaseNow();

// Host offset of a locked-cache transfer's 32-byte line at a guest address: the 16 KiB
// locked cache for addresses in 0xE0000000-0xEFFFFFFF, else main memory within the buffer.
u32 lockedCacheLineOffset(u32 addr);

}  // namespace rt
