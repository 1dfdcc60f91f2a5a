// The call-site tags of calls through the game's draw-dispatch pointer.
#pragma once
#include "ctx.h"

namespace rt {

struct GxCallTag {
    u32 r3;
    u32 target;
    u32 count;   // how often this (r3, target) pair was seen in the current frame
};

// Pushes the tag of a draw-dispatch call; gxCallLeave pops it when the call returns.
void gxCallEnter(u32 r3, u32 target);
void gxCallLeave();
// The newest tag, or null outside a draw-dispatch call.
const GxCallTag* gxCurrentCallTag();
// At the end of a frame: empties the tag stack and forgets the per-frame call counts.
void gxCallsFrameReset();

}  // namespace rt
