// The indirect-call table from guest addresses to translated functions, and REL linking.
#pragma once
#include <atomic>

#include "ctx.h"

namespace rt {

extern std::atomic<bool> g_relLinked[256];      // by module id & 0xFF
extern std::atomic<u64> g_relLinkFrame[256];    // GX frame count at the link, plus 1
extern void (*g_relLinkObserver)(u32 id, bool linked);
extern std::atomic<bool> g_stopRequested;       // the frontend ends the run when set

void dispatchSet(u32 addr, GuestFn fn);
GuestFn dispatchLookup(u32 addr);
void registerDolFunctions();
void relLink(u32 id);
void relUnlink(u32 id);

}  // namespace rt
