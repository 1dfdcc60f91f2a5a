// The guest time base: 40.5 MHz counted from the runtime's start time.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "runtime/core/cpu.h"
#include "runtime/core/crash.h"

namespace {

using rt::u64;

TEST(TimeBase, ConvertsNanosecondsExactly) {
    struct Row {
        u64 ns, ticks;
    } rows[] = {
        {0, 0},
        {1'000'000'000, 40'500'000},
        {999'999'999, 40'499'999},
        {25, 1},                   // 25 ns is 1.0125 ticks
        {24, 0},
        {106'000'000'000, 4'293'000'000},     // still below 2^32
        {107'000'000'000, 4'333'500'000},     // past 2^32: the upper word is 1
        {3'600'000'000'123, 145'800'000'004}, // an hour and 123 ns
    };
    for (const Row& r : rows) EXPECT_EQ(rt::ticksFromNs(r.ns), r.ticks) << r.ns << " ns";
    EXPECT_EQ(rt::ticksFromNs(106'000'000'000) >> 32, 0u);
    EXPECT_EQ(rt::ticksFromNs(107'000'000'000) >> 32, 1u);
}

// The time base lies between the conversions of the host clock read just before and after.
TEST(TimeBase, CountsFromTheStartTime) {
    for (int i = 0; i < 100; ++i) {
        u64 lo = rt::ticksFromNs(static_cast<u64>(platform::steadyNowNs() - rt::g_startTime));
        u64 tb = rt::timebaseNow();
        u64 hi = rt::ticksFromNs(static_cast<u64>(platform::steadyNowNs() - rt::g_startTime));
        ASSERT_LE(lo, tb);
        ASSERT_LE(tb, hi);
    }
}

TEST(TimeBase, WordsAreMonotonicAndConsistent) {
    rt::Ctx c;
    u64 last = 0;
    for (int i = 0; i < 10000; ++i) {
        // The guest's usual pair read: upper, lower, upper again until it holds still.
        rt::u32 hi, lo;
        do {
            hi = c.timebaseHi();
            lo = c.timebaseLo();
        } while (c.timebaseHi() != hi);
        u64 now = static_cast<u64>(hi) << 32 | lo;
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(TimeBase, AdvancesAt40Point5MegahertzOfHostTime) {
    rt::Ctx c;
    // The host time outside the two reads is at least the time between them, the host time
    // inside at most, however late this thread runs: each bounds the rate from one side.
    const std::int64_t outer0 = platform::steadyNowNs();
    const rt::u32 a = c.timebaseLo();
    const std::int64_t inner0 = platform::steadyNowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::int64_t inner1 = platform::steadyNowNs();
    const rt::u32 b = c.timebaseLo();
    const std::int64_t outer1 = platform::steadyNowNs();
    const double ticks = static_cast<double>(b - a);  // unsigned difference survives a wrap
    EXPECT_GT(ticks / (static_cast<double>(inner1 - inner0) / 1e9), 40.5e6 * 0.95);
    EXPECT_LE(ticks / (static_cast<double>(outer1 - outer0) / 1e9), 40.5e6 * 1.0001);
}

}  // namespace
