// What the dispatcher and the REL linker need of the GX translation: the frame count and
// the call-site tags of calls through the game's draw-dispatch pointer.
#pragma once
#include <atomic>

#include "ctx.h"

namespace rt {

struct GxCallTag {
    u32 r3;
    u32 target;
    u32 count;   // how often this (r3, target) pair was seen in the current frame
};

// GX frames ended so far.
u64 gxFrameCount();
// Seconds of the steady clock since the first call (which fixes the origin).
double gxNow();
// Pushes the tag of a draw-dispatch call; gxCallLeave pops it when the call returns.
void gxCallEnter(u32 r3, u32 target);
void gxCallLeave();
// The newest tag, or null outside a draw-dispatch call.
const GxCallTag* gxCurrentCallTag();
// At the end of a frame: counts the frame and forgets the per-frame call counts.
void gxCallsFrameEnded();

}  // namespace rt
