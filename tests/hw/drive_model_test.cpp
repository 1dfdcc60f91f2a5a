// The drive's delivery times against the console drive's figures.
#include <gtest/gtest.h>

#include "runtime/hw/drive_model.h"

namespace {

using rt::DriveModel;
using rt::driveCompletionTime;

constexpr double kMs = 1e-3;
constexpr double kCommand = 0.6 * kMs;
constexpr double kCacheByte = 1.0 / (32.0 * 1024 * 1024);

// A model whose read-ahead of [0, 0xF0000) has finished: what a first 32 KiB read at 0 leaves.
DriveModel afterFirstRead(double& readyAt) {
    DriveModel m;
    driveCompletionTime(m, 0, 0x8000, 0, false);
    readyAt = m.readAheadReadyTime;
    return m;
}

TEST(DriveModel, DeliveryTimes) {
    struct Case {
        const char* what;
        bool fast;
        rt::u64 offset;
        rt::u32 length;
        double expected;   // seconds after the drive is free
        double tolerance;
    } cases[] = {
        {"fast 32 KiB", true, 0x123456, 0x8000, 0.5 * kMs + 2.048 * kMs, 1e-9},
        {"fast, length 0", true, 0, 0, 0.5 * kMs, 1e-12},
        {"console, first read at 0: one block at the inner edge", false, 0, 0x8000, kCommand + 14.88 * kMs, 0.01 * kMs},
        {"console, length 0", false, 0x40000, 0, kCommand, 1e-12},
    };
    for (const Case& c : cases) {
        DriveModel m;
        const double now = 2.0;
        const double t = driveCompletionTime(m, c.offset, c.length, now, c.fast);
        EXPECT_NEAR(t - now, c.expected, c.tolerance) << c.what;
        EXPECT_EQ(m.lastCompletion, t) << c.what;
    }
}

TEST(DriveModel, SpeedRisesWithTheRadius) {
    EXPECT_NEAR(rt::discRadius(0), 0.024, 1e-9);
    EXPECT_NEAR(rt::discRadius(4699979776ull), 0.058, 1e-9);
    EXPECT_NEAR(rt::discSpeed(0), 2.1 * 1024 * 1024, 1e-3);
    EXPECT_NEAR(rt::discSpeed(4000000000ull), 3.325 * 1024 * 1024, 1e-3);
}

TEST(DriveModel, ReadInsideTheCachedWindowCostsOnlyTheCacheTransfer) {
    double ready;
    DriveModel m = afterFirstRead(ready);
    const DriveModel before = m;
    const double t0 = ready + 0.5;
    EXPECT_NEAR(driveCompletionTime(m, 0x10000, 0x6000, t0, false) - t0, kCommand + 0x6000 * kCacheByte, 1e-12);
    // Not far enough past the window's start for a new read-ahead: the recorded one stays.
    EXPECT_EQ(m.readAheadStart, before.readAheadStart);
    EXPECT_EQ(m.readAheadEnd, before.readAheadEnd);
}

TEST(DriveModel, ReadAheadInProgressCoversOnlyWhatItHasRead) {
    double ready;
    DriveModel m = afterFirstRead(ready);
    // Just after the read-ahead started almost nothing is cached: a block at 0x80000 needs the drive.
    const double t0 = m.readAheadStartTime + 1e-6;
    EXPECT_GT(driveCompletionTime(m, 0x80000, 0x8000, t0, false) - t0, kCommand + 0x8000 * kCacheByte * 2);
}

TEST(DriveModel, FirstBlockBelowTheWindowIgnoresTheCache) {
    DriveModel m;
    // A first read far out seeks and reads ahead a whole MiB: window [0x200000, 0x300000).
    driveCompletionTime(m, 0x200000, 0x8000, 0, false);
    ASSERT_EQ(m.readAheadEnd, 0x300000u);
    const double t0 = m.readAheadReadyTime + 1;
    // 0x100000 lies below the window: a seek back (at least 35 ms), not a cache hit.
    double cost = driveCompletionTime(m, 0x100000, 0x8000, t0, false) - t0;
    EXPECT_GT(cost, kCommand + 35 * kMs);
    EXPECT_LT(cost, kCommand + 75 * kMs + 4.5 * 0.01 + 1 / 28.5);
}

TEST(DriveModel, RequestQueuedBehindAnotherStartsAtItsCompletion) {
    for (bool fast : {true, false}) {
        DriveModel m;
        double first = driveCompletionTime(m, 0, 0x8000, 1.0, fast);
        // Submitted together with the first: the second starts when the first is done.
        double second = driveCompletionTime(m, 0x400000, 0, 1.0, fast);
        EXPECT_DOUBLE_EQ(second, first + (fast ? 0.5 * kMs : kCommand)) << fast;
        // A request that arrives after the drive went idle starts at its own time.
        EXPECT_DOUBLE_EQ(driveCompletionTime(m, 0, 0, 5.0, fast), 5.0 + (fast ? 0.5 * kMs : kCommand)) << fast;
    }
}

}  // namespace
