// The call-site tags of calls through the game's draw-dispatch pointer: where in the game's
// code a draw was made, so that draws keep their identity from one frame to the next.
#pragma once
#include <unordered_map>

#include "ctx.h"

namespace rt {

enum GxRecordClass : unsigned { kGxLoads = 0, kGxDraws = 1, kGxArrays = 2 };

struct GxCallTag {
    u32 r3 = 0;
    u32 target = 0;
    u32 occurrence = 0;            // earlier calls of this (r3, target) pair in the frame
    u32 counters[3] = {};          // records made under the tag, by GxRecordClass
    std::unordered_map<u64, u32> sources;   // vertex-source value to draws seen with it
    // The tag's hash (gxTagHash) and the viewport and scissor hash it was made with: every
    // draw and load under the tag takes it, and it changes only with them.
    mutable bool hashed = false;
    mutable u64 hashView = 0, hash = 0;
};

// Pushes the tag of a draw-dispatch call; gxCallLeave pops it when the call returns.
void gxCallEnter(u32 r3, u32 target);
void gxCallLeave();
// The newest tag, or null outside a draw-dispatch call.
const GxCallTag* gxCurrentCallTag();
// The newest tag, or the frame's default tag outside a draw-dispatch call.
GxCallTag& gxActiveCallTag();
// At the end of a frame: empties the tag stack, resets the default tag and forgets the
// per-frame call counts.
void gxCallsFrameReset();

}  // namespace rt
