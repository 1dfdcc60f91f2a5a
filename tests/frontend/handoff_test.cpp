// The frame queue between the game thread and the main thread: numbering, the wait for
// room, and the command bytes that belong to the frame they were written in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "common/run_queue_wait.h"
#include "platform/platform.h"
#include "runtime/core/mmio.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/gx/fifo.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class Handoff : public ::testing::Test {
protected:
    void SetUp() override {
        rt::gxSetCpFifoBase(0x20, 0);
        rt::gxSetCpFifoBase(0x22, 0);
        rt::gxTakeFrames(taken, 0);   // an empty queue for each test
        taken.clear();
    }
    // Ends n frames, each holding one BP write of its index after the frame's pass marker.
    void endFrames(int n) {
        for (int i = 0; i < n; ++i) {
            rt::gxFifoWrite(0x61, 1);
            rt::gxFifoWrite(static_cast<rt::u32>(i), 4);
            rt::gxEndFrame();
        }
    }
    std::vector<rt::GxFramePtr> taken;
};

TEST_F(Handoff, FramesAreNumberedByOneAndTakenOldestFirstInOneTake) {
    rt::u64 before = rt::gxFrameCount();
    endFrames(3);
    ASSERT_TRUE(rt::gxTakeFrames(taken, 0));
    ASSERT_EQ(taken.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[i]->number, before + 1 + i);
        EXPECT_EQ(taken[i]->commands, (std::vector<rt::u8>{0x50, 0, 0x60, 1, 0x61, 0, 0, 0, static_cast<rt::u8>(i)}));
    }
    EXPECT_LE(taken[0]->submitTime, taken[2]->submitTime);
    EXPECT_EQ(rt::gxFrameCount(), before + 3);
    // Nothing carries over into the next frame but its pass marker.
    EXPECT_EQ(rt::gxPendingBytes(), (std::vector<rt::u8>{0x50, 0, 0x60, 1}));
}

TEST_F(Handoff, AnEmptyQueueGivesFalseAfterTheTimeout) {
    // A frame that comes 200 ms later: a take with timeout 0 only looks and misses it.
    std::thread game([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rt::gxEndFrame();
    });
    EXPECT_FALSE(rt::gxTakeFrames(taken, 0));
    auto t = Clock::now();
    EXPECT_FALSE(rt::gxTakeFrames(taken, 20));
    EXPECT_GE(msSince(t), 19.0);
    EXPECT_TRUE(rt::gxTakeFrames(taken, 2000));
    game.join();
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(Handoff, ATakeWakesOnAFrameAndReleasesTheFramesItHeld) {
    endFrames(1);
    ASSERT_TRUE(rt::gxTakeFrames(taken, 0));
    std::weak_ptr<rt::GxFrame> old = taken[0];
    std::thread game([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rt::gxEndFrame();
    });
    auto t = Clock::now();
    EXPECT_TRUE(rt::gxTakeFrames(taken, 1000));
    EXPECT_LT(msSince(t), 500.0);
    game.join();
    EXPECT_TRUE(old.expired());
}

TEST_F(Handoff, FiveQueuedDoNotWaitSixWaitForATakeOrFiftyMilliseconds) {
    // A busy machine can hold this thread off the processor: that wait is measured and left
    // out of the times that must be short.
    std::int64_t cpuWaitSince = 0;
    auto waitedForCpuMs = [&cpuWaitSince] {   // since the last call
        const std::int64_t before = std::exchange(cpuWaitSince, runQueueWaitNs());
        return static_cast<double>(cpuWaitSince - before) / 1e6;
    };
    auto t = Clock::now();
    waitedForCpuMs();
    endFrames(6);   // the sixth frame found 5 queued
    EXPECT_LT(msSince(t) - waitedForCpuMs(), 45.0);

    t = Clock::now();
    endFrames(1);   // 6 queued: waits the whole 50 ms, then queues anyway
    double waited = msSince(t);
    EXPECT_GE(waited, 49.0);
    EXPECT_LT(waited, 500.0);
    ASSERT_TRUE(rt::gxTakeFrames(taken, 0));
    EXPECT_EQ(taken.size(), 7u);

    endFrames(6);
    t = Clock::now();
    waitedForCpuMs();
    double takenAt = 0;
    std::thread main([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rt::gxTakeFrames(taken, 0);
        takenAt = msSince(t);
    });
    endFrames(1);   // queued at once after the take
    waited = msSince(t);
    const double offCpu = waitedForCpuMs();
    main.join();
    EXPECT_GE(waited, 9.0);
    const std::size_t first = taken.size();
    const bool more = rt::gxTakeFrames(taken, 0);
    if (takenAt < 30.0) {
        EXPECT_LT(waited - offCpu, 49.0);   // woken by the take, not by the 50 ms time-out
        EXPECT_EQ(first, 6u);
        ASSERT_TRUE(more);
        EXPECT_EQ(taken.size(), 1u);
    } else {   // a take later than the time-out may find the seventh already queued
        EXPECT_EQ(first + (more ? taken.size() : 0), 7u);
    }
}

TEST_F(Handoff, AFramePastTheBoundIsCutAndTheNextStartsAfresh) {
    // Guest stores to the pipe, as translated code makes them.
    constexpr rt::u32 kPipe = 0xCC008000;
    rt::gxPendingBytes().assign(rt::kGxFrameByteLimit - 2, 0);
    testing::internal::CaptureStdout();
    rt::wr32(kPipe, 0x12345678);
    rt::wr8(kPipe, 0xAB);
    rt::wr8(kPipe, 0xCD);   // still fits, but the frame was cut
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rt::gxPendingBytes().size(), rt::kGxFrameByteLimit - 2);
    EXPECT_EQ(out, "[gx] frame " + std::to_string(rt::gxFrameCount() + 1) +
                       ": more than 64 MiB of commands; the rest of the frame is dropped\n");
    testing::internal::CaptureStdout();
    rt::gxEndFrame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[gx] frame " + std::to_string(rt::gxFrameCount()) + ": 67108862 bytes, 0 display copies\n");
    rt::wr8(kPipe, 0x61);
    rt::wr32(kPipe, 0x00000001);
    EXPECT_EQ(rt::gxPendingBytes(), (std::vector<rt::u8>{0x50, 0, 0x60, 1, 0x61, 0, 0, 0, 1}));
    rt::gxPendingBytes().clear();
}

// The frame-end probes run before the stamps: a frame ZPR_SLOW holds back is submitted when
// its wait is over, not before it.
TEST_F(Handoff, AFrameTheProbesSlowIsSubmittedAfterTheWait) {
    const std::string next = std::to_string(rt::gxFrameCount() + 1);
    platform::setEnv("ZPR_SLOW", (next + ":" + next + ":60").c_str());
    const double before = rt::gxNow();
    endFrames(1);
    ASSERT_TRUE(rt::gxTakeFrames(taken, 0));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GE(taken[0]->submitTime - before, 0.06);
    // Only that frame is slowed.
    const double after = rt::gxNow();
    endFrames(1);
    ASSERT_TRUE(rt::gxTakeFrames(taken, 0));
    EXPECT_LT(taken[0]->submitTime - after, 0.06);
}

}  // namespace
