// The hand-off of finished frames from the game thread to the main thread, the frame
// counter and the runtime's frame clock.
#pragma once
#include <vector>

#include "runtime/gx/frame.h"

namespace rt {

// Game thread, after the console's VISetNextFrameBuffer ran: closes the frame being built,
// queues it (waiting, with the guest CPU released, up to 50 ms while more than 5 wait) and
// opens the next one.
void gxEndFrame();

// Main thread: releases the frames in the list, waits up to the timeout (0 = only look) for
// a queued frame and moves every queued frame into the list, oldest first. False when none came.
bool gxTakeFrames(std::vector<GxFramePtr>& frames, int timeoutMs);

// Frames ended so far; written by the game thread only.
u64 gxFrameCount();

// Seconds on the steady clock since the first call in the process.
double gxNow();

}  // namespace rt
