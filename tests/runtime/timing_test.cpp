// Precise sleep: deadlines met, and a sleeping thread leaves the processor alone until its
// last 0.4 ms.
#include <gtest/gtest.h>

#include "common/run_queue_wait.h"
#include "platform/platform.h"
#include "runtime/core/timing.h"

namespace {

std::int64_t threadCpuNs() {
    std::uint64_t ns = 0;
    platform::threadCpuNs(platform::currentThread(), ns);
    return static_cast<std::int64_t>(ns);
}

TEST(SleepUntil, PassedDeadlineReturnsAtOnce) {
    for (bool spin : {false, true}) {
        const std::int64_t waited0 = runQueueWaitNs();
        std::int64_t t0 = platform::steadyNowNs();
        rt::sleepUntil(t0 - 1000000, spin);
        rt::sleepUntil(t0, spin);
        const std::int64_t took = platform::steadyNowNs() - t0, waited = runQueueWaitNs() - waited0;
        EXPECT_LT(took - waited, 200000) << took << " ns, " << waited << " ns of them waiting for a processor";
    }
}

TEST(SleepUntil, DeadlinesAreMetWithAndWithoutSpin) {
    // A thread woken on time can still wait for a processor on a loaded machine: that wait is
    // measured and not counted as lateness. What is left catches a sleep past its deadline.
    const std::int64_t slack = 100000000;   // only gross faults: other waits a busy host adds go unmeasured
    struct { std::int64_t ahead; bool spin; } cases[] = {{150, false}, {300000, true}, {5000000, true}, {2000000, false}};
    for (auto& k : cases) {
        const std::int64_t waited0 = runQueueWaitNs();
        std::int64_t deadline = platform::steadyNowNs() + k.ahead;
        rt::sleepUntil(deadline, k.spin);
        std::int64_t late = platform::steadyNowNs() - deadline;
        const std::int64_t waited = runQueueWaitNs() - waited0;
        EXPECT_GE(late, 0) << k.ahead;
        EXPECT_LT(late - waited, slack) << k.ahead << " ns ahead: " << late << " ns late, " << waited
                                        << " ns of them waiting for a processor";
    }
}

TEST(SleepUntil, SpinsOnlyTheLastPart) {
    std::int64_t cpu0 = threadCpuNs();
    // 100 ms: long beside a thread-time clock that counts in 10 or 15.6 ms ticks (Windows).
    rt::sleepUntil(platform::steadyNowNs() + 100000000, true);
    std::int64_t cpu = threadCpuNs() - cpu0;
    EXPECT_LT(cpu, 25000000) << "a 100 ms sleep used " << cpu << " ns of processor time";
}

TEST(HostTiming, TimestampCounterAdvances) {
    rt::hostTimingInit();
    rt::u64 a = rt::readTsc();
    rt::sleepUntil(platform::steadyNowNs() + 100000, true);
    EXPECT_GT(rt::readTsc(), a);
}

}  // namespace
