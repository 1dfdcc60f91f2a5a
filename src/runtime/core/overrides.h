// Override slots of the module's functions, their run-time entry and the host arena.
#pragma once
#include <atomic>

#include "ctx.h"

namespace rt {

inline constexpr u32 kHleArenaStart = 0x81804000;
inline constexpr u32 kHleArenaEnd = 0x82000000;   // exclusive

extern std::atomic<u32> g_hleNext;   // the host arena's next free guest address

// A zeroed block of the host arena (alignment a power of two); fatal when the arena is full.
u32 hleAlloc(u32 length, u32 alignment);

// The real address and code range of the function with the override slot; false when the
// slot belongs to no main.dol function and to no linked REL module.
bool slotFunction(u32 slot, u32& addr, u32& body, u32& end);

}  // namespace rt
