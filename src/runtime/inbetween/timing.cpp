#include "runtime/inbetween/inbetween.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "runtime/core/log.h"

namespace rt {

std::deque<InterpEntry> g_interpHistory;
InterpTiming g_interpTiming;

namespace {

constexpr double kMinStep = 0.001;
constexpr double kMaxDelay = 0.03;
constexpr double kDelayDecay = 0.00002;
constexpr double kLongStep = 0.1;
constexpr double kPresentMargin = 0.0015;
constexpr double kClockWindow = 0.1;
constexpr double kClockPull = 0.1;
constexpr u32 kReportEvery = 300;

bool statsOn() {
    static const bool on = platform::getEnv("ZPR_INTERP_STATS") != nullptr;
    return on;
}

}  // namespace

void interpPush(GxFramePtr frame) {
    InterpTiming& t = g_interpTiming;
    InterpEntry entry;
    entry.displayTime = frame->viTime > 0 ? frame->viTime : frame->submitTime;
    const bool first = g_interpHistory.empty();
    if (!first) entry.displayTime = std::max(entry.displayTime, g_interpHistory.back().displayTime + kMinStep);

    const double late = frame->submitTime - entry.displayTime;
    t.delay = std::clamp(std::max(t.delay - kDelayDecay, late), 0.0, kMaxDelay);
    if (!first) {
        const double step = entry.displayTime - g_interpHistory.back().displayTime;
        if (step < kLongStep) t.stepAverage = t.stepAverage * 0.95 + step * 0.05;
        t.lateSum += late;
        if (++t.lateFrames >= kReportEvery && statsOn()) {
            logPrintf("[interp] timing: step %.2f ms, frames %.2f ms after their retrace on average, delay %.2f ms; "
                      "display starved %u times\n",
                      t.stepAverage * 1000, t.lateSum / kReportEvery * 1000, interpDelay() * 1000, t.starved);
            t.lateSum = 0;
            t.lateFrames = 0;
            t.starved = 0;
        }
    }

    entry.frame = std::move(frame);
    // A full history drops its oldest entry for this one; the match reads only the newest, so
    // the oldest goes first and leaves its storage to the new entry.
    while (g_interpHistory.size() >= kInterpHistoryLength) {
        entry.pairing = std::move(g_interpHistory.front().pairing);
        entry.rotations = std::move(g_interpHistory.front().rotations);
        g_interpHistory.pop_front();
    }
    if (!first) interpMatch(*g_interpHistory.back().frame, g_interpHistory.back().rotations, entry);
    g_interpHistory.push_back(std::move(entry));
}

double interpDelay() { return g_interpTiming.stepAverage + g_interpTiming.delay + kPresentMargin; }

const GxFrame* interpLatest() { return g_interpHistory.empty() ? nullptr : g_interpHistory.back().frame.get(); }

double interpLatestTime() { return g_interpHistory.empty() ? 0 : g_interpHistory.back().displayTime; }

double interpClock(double now) {
    InterpTiming& t = g_interpTiming;
    const double target = now - interpDelay();
    const double dt = now - t.lastHostTime;
    t.lastHostTime = now;
    if (t.clock < 0 || std::fabs(target - t.clock) > kClockWindow || dt <= 0 || dt > kClockWindow) {
        t.clock = target;   // first call, a pause or a jump of the host clock: start again
    } else {
        // Advance with host time and pull toward the target by at most 10 % of the step.
        const double error = std::clamp(target - (t.clock + dt), -kClockPull * dt, kClockPull * dt);
        t.clock += dt + error;
    }
    return t.clock;
}

}  // namespace rt
