// Host timing: process timer settings, precise sleep until an absolute steady-clock time,
// priority for time-critical device threads, and the processor's time-stamp counter.
#pragma once
#include "ctx.h"

namespace rt {

void hostTimingInit();
void raiseThreadPriority();
// Sleeps until the steady-clock deadline (ns). With spin, the last 0.4 ms are spun so the
// deadline is met closely; without, one sleep and return.
void sleepUntil(s64 deadlineNs, bool spin);
u64 readTsc();

}  // namespace rt
