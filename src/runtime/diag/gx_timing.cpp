/*
 * Sums time-stamp-counter ticks and guest-thread cycles over intervals of 300 frames, logs the
 * averages and starts again. The add calls and the frame end all work on s_timing without a lock,
 * so they must share one thread. The first frame end only opens an interval and drops what was
 * added before it.
 */
#include "runtime/diag/gx_timing.h"

#include <algorithm>

#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/core/stall.h"
#include "runtime/core/timing.h"

namespace rt {

namespace {

constexpr u32 kReportFrames = 300;
constexpr u64 kHeavyFrameCycles = 35'000'000;   // 14 ms at 2.5 GHz

struct GxTiming {
    bool started = false;
    u64 parseTicks = 0, handoffTicks = 0;
    u64 guestCycles = 0, maxFrameCycles = 0, lastGuestCycles = 0;
    u32 frames = 0, heavyFrames = 0;
    u64 startTicks = 0;
    s64 startNs = 0;
};
GxTiming s_timing;

// The whole struct is reset, so a new counter needs no line here. The guest cycle count is
// cumulative, so the current reading is kept as the base for the next difference.
void startInterval(GxTiming& t, u64 guestCycles) {
    t = GxTiming{};
    t.started = true;
    t.lastGuestCycles = guestCycles;
    t.startTicks = readTsc();
    t.startNs = platform::steadyNowNs();
}

void report(const GxTiming& t) {
    const double seconds = static_cast<double>(platform::steadyNowNs() - t.startNs) * 1e-9;
    // The counter's speed is measured against the steady clock over the same interval. With 12.5e9
    // ticks in 5 s the rate is 2.5e9, and 7.5e9 parse ticks over 300 frames give 10 ms/frame.
    const double rate = static_cast<double>(readTsc() - t.startTicks) / seconds;   // ticks per second
    const auto msPerFrame = [&](u64 ticks) { return static_cast<double>(ticks) / rate * 1000.0 / t.frames; };
    logPrintf("[gx] last %u frames: translating %.2f ms/frame, handoff %.2f ms/frame (%.0f fps); game CPU %.2f "
              "ms/frame, max %.2f, %u over 14 ms\n",
              t.frames, msPerFrame(t.parseTicks), msPerFrame(t.handoffTicks), t.frames / seconds,
              msPerFrame(t.guestCycles), static_cast<double>(t.maxFrameCycles) / rate * 1000.0, t.heavyFrames);
    profileThreadCpu(rate);
}

}  // namespace

bool gxTimingOn() {
    static const bool on = platform::getEnv("ZPR_GX_TIMING") != nullptr;
    return on;
}

void gxTimingAddParse(u64 ticks) { s_timing.parseTicks += ticks; }
void gxTimingAddHandoff(u64 ticks) { s_timing.handoffTicks += ticks; }

void gxTimingFrameEnd() {
    GxTiming& t = s_timing;
    const u64 cycles = guestThreadCycles();
    // The first frame end starts the first interval, so each report covers whole frames.
    if (!t.started) return startInterval(t, cycles);
    const u64 frame = cycles - t.lastGuestCycles;
    t.lastGuestCycles = cycles;
    t.guestCycles += frame;
    t.maxFrameCycles = std::max(t.maxFrameCycles, frame);
    if (frame > kHeavyFrameCycles) ++t.heavyFrames;
    if (++t.frames < kReportFrames) return;
    report(t);
    startInterval(t, cycles);
}

}  // namespace rt
