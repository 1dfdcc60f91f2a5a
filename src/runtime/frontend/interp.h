// The history of frames the frontend draws from, and the picture it builds for a display time.
#pragma once
#include <memory>
#include <vector>

#include "runtime/frontend/gx_frame.h"

namespace rt {

// Takes a finished frame into the history.
void interpPush(GxFramePtr frame);
// The newest frame of the history (not owned), or null while it is empty.
const GxFrame* interpLatest();
// The newest frame's display time, 0 while the history is empty.
double interpLatestTime();
// The display time to show at host time now (gxNow seconds).
double interpClock(double now);
// The bytes to draw at display time t: the frame due then, its bytes in `bytes`, snapshot
// copies made for them appended to `blocks`, and the blend fraction used (1: the frame
// unchanged). Null with an empty history, and then nothing is touched.
GxFramePtr interpBuild(double t, std::vector<u8>& bytes, std::vector<std::unique_ptr<u8[]>>& blocks, float* fraction);

}  // namespace rt
