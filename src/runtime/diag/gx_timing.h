// ZPR_GX_TIMING: the time-stamp-counter ticks the translator spends parsing and the frame
// hand-off spends, with the CPU time of the threads that run guest code, reported every 300
// frames. Game thread only.
#pragma once
#include "ctx.h"

namespace rt {

// Whether ZPR_GX_TIMING is set (read once).
bool gxTimingOn();
void gxTimingAddParse(u64 ticks);
void gxTimingAddHandoff(u64 ticks);
// At a frame end: the guest threads' CPU since the last one; every 300 frames the report.
void gxTimingFrameEnd();

}  // namespace rt
