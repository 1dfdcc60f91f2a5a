#include "runtime/frontend/interp.h"

namespace rt {

namespace {

// Main thread only. Without frame blending the history is the newest frame, shown as it came.
GxFramePtr s_newest;

}  // namespace

void interpPush(GxFramePtr frame) { s_newest = std::move(frame); }

const GxFrame* interpLatest() { return s_newest.get(); }

double interpLatestTime() { return s_newest ? s_newest->submitTime : 0; }

double interpClock(double now) { return now; }

GxFramePtr interpBuild(double, std::vector<u8>& bytes, std::vector<std::unique_ptr<u8[]>>&, float* fraction) {
    if (!s_newest) return nullptr;
    bytes.assign(s_newest->preamble.begin(), s_newest->preamble.end());
    bytes.insert(bytes.end(), s_newest->commands.begin(), s_newest->commands.end());
    if (fraction) *fraction = 1;
    return s_newest;
}

}  // namespace rt
