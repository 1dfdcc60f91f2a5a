// The frontend loop's decisions that do not need the kit: when in-between frames are
// allowed, the widened picture's extra width, the frame period estimate, the frame-rate cap
// and the two stall watches.
#pragma once
#include <cstdint>
#include <vector>

#include "ctx.h"

namespace rt {

// In-between frames are allowed when forced on, or on a display faster than 65 Hz unless headless.
bool interpAllowed(bool forcedOn, bool headless, double refreshRate);

// Extra width per side, in the game's 640-unit screen, of a widescreen picture in a window
// of that pixel size (0 at 4:3 and narrower, or with widescreen off).
float wideExtraFor(bool widescreen, u32 pixelWidth, u32 pixelHeight);

// The next frame period estimate from the last one and two submit times, within 1/75 to 1/40 s.
double nextFramePeriod(double period, double submitTime, double previousSubmitTime);

// The in-between choice of the command line ("--interp", "--no-interp", the last wins) and
// ZPR_INTERP (its decimal value, non-zero on), which overrides both: -1 no choice, 0 off, 1 on.
int interpChoice(int argc, char** argv, const char* envValue);

// A hash of all of a frame's command bytes, cheap enough for every frame.
u64 frameHash(const std::vector<u8>& commands);

// Reports a frame that stays the same for 3 s of frames: at the 180th repeat, once per run
// of repeats and at most 6 times.
class IdenticalFrameWatch {
public:
    // True when this frame's hash makes a report.
    bool observe(u64 hash);

private:
    u64 last_ = 0;
    u32 repeats_ = 0;
    u32 reports_ = 0;
};

// Reports a game that stopped handing frames: more than 3 s without one, after at least one
// frame came, once until a frame comes again.
class NoFrameWatch {
public:
    // One pass at time now (seconds); true when the pass makes a report.
    bool observe(double now, bool tookFrames, u64 framesSeen);

private:
    bool started_ = false;
    bool reported_ = false;
    double lastFrame_ = 0;
};

// The frame-rate cap: the steady-clock time to sleep until before the next picture, or 0.
class FrameRateCap {
public:
    std::int64_t deadline(std::int64_t nowNs, int fpscap);

private:
    std::int64_t deadline_ = 0;
    bool started_ = false;
};

}  // namespace rt
