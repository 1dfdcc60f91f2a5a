/*
 * Passes timer set-up, thread priority and counter reads on to the platform layer, and builds the
 * deadline sleep on its clock.
 */
#include "runtime/core/timing.h"

#include "platform/platform.h"

namespace rt {

static constexpr s64 kSpinMarginNs = 400000;

void hostTimingInit() { platform::initProcessTiming(); }

void raiseThreadPriority() { platform::raiseCurrentThreadPriority(true); }

void sleepUntil(s64 deadlineNs, bool spin) {
    const s64 margin = spin ? kSpinMarginNs : 0;
    for (;;) {
        s64 now = platform::steadyNowNs();
        if (now >= deadlineNs) return;
        if (spin && deadlineNs - now <= kSpinMarginNs) {
            platform::cpuRelax();
            continue;
        }
        // With spin, a deadline 5 ms away sleeps about 4.6 ms, and the loop then spins out the
        // rest.
        platform::sleepUntilNs(deadlineNs - margin);
        if (!spin) return;
    }
}

u64 readTsc() { return platform::readTimestampCounter(); }

}  // namespace rt
