// The PowerPC interpreter: runs guest code one instruction at a time on the same context and
// guest memory as translated code, and hands every call that leaves the function to the
// indirect-call dispatch, so interpreted and translated functions call each other freely.
#pragma once
#include "ctx.h"

namespace rt {

// The next-pc value that leaves the interpreted function (a return).
inline constexpr u32 kInterpLeave = 0xFFFFFFFF;

// The [body, end) code range of the function being interpreted.
struct InterpRange {
    u32 body;
    u32 end;
    bool contains(u32 a) const { return a - body < end - body; }
};

// Runs the function from pc until it returns. The calling thread's current range is [body,
// end) for the duration and is put back on every exit, exceptions included.
void interpretFunction(Ctx& c, u32 pc, u32 body, u32 end);

// Executes one instruction word standing at pc of the function with the range; the next pc.
u32 interpExec(Ctx& c, u32 pc, u32 word, const InterpRange& range);

// The instruction word at a guest address: its code patch when there is one, else guest memory.
u32 interpFetch(u32 a);

// Executes a word as an instruction of the function this thread is interpreting; fatal
// outside one.
u32 interpStep(Ctx& c, u32 pc, u32 word);

// The range of the function this thread interprets, null when none.
const InterpRange* interpCurrentRange();

// Floating point and paired singles: opcodes 59, 63 and 4.
void interpOp59(Ctx& c, u32 pc, u32 word);
void interpOp63(Ctx& c, u32 pc, u32 word);
void interpOp4(Ctx& c, u32 pc, u32 word);

}  // namespace rt
