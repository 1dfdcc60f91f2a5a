// The history's display times, presentation delay, step average and display clock, with
// chosen submit and retrace times.
#include <gtest/gtest.h>

#include "frames.h"

namespace {

using interp_test::FrameBuilder;

class InterpTiming : public ::testing::Test {
protected:
    void SetUp() override { interp_test::resetHistory(); }
    void TearDown() override { interp_test::resetHistory(); }
    static void push(double vi, double submit) { rt::interpPush(FrameBuilder().done(vi, submit)); }
    static const rt::InterpTiming& timing() { return rt::g_interpTiming; }
};

TEST_F(InterpTiming, AnEmptyHistoryHasNoLatestFrame) {
    EXPECT_EQ(rt::interpLatest(), nullptr);
    EXPECT_EQ(rt::interpLatestTime(), 0);
}

TEST_F(InterpTiming, TheFirstFrameTakesItsRetraceTimeAndMovesOnlyTheDelay) {
    rt::GxFramePtr f = FrameBuilder().done(1.000, 1.010);
    f->draws.resize(3);
    rt::interpPush(f);
    ASSERT_EQ(rt::g_interpHistory.size(), 1u);
    EXPECT_EQ(rt::interpLatest(), f.get());
    EXPECT_DOUBLE_EQ(rt::interpLatestTime(), 1.000);
    EXPECT_NEAR(timing().delay, 0.010, 1e-12);   // followed the late frame up at once
    EXPECT_DOUBLE_EQ(timing().stepAverage, 1.001 / 60);
    EXPECT_TRUE(rt::g_interpHistory.back().pairing.empty());
}

TEST_F(InterpTiming, DisplayTimesComeFromTheRetraceOrTheSubmitTimeAndAlwaysIncrease) {
    struct Case {
        double vi, submit, expected;
    };
    // No retrace time uses the submit time; equal retrace times are kept 1 ms apart.
    const Case cases[] = {{0, 2.000, 2.000}, {2.016, 2.018, 2.016}, {2.016, 2.030, 2.017}, {2.010, 2.031, 2.018}};
    for (const Case& c : cases) {
        push(c.vi, c.submit);
        EXPECT_NEAR(rt::interpLatestTime(), c.expected, 1e-12) << c.vi << " " << c.submit;
    }
}

TEST_F(InterpTiming, TheDelayFollowsALateFrameAndDecaysSlowly) {
    push(1.000, 1.050);   // 50 ms late: clamped
    EXPECT_DOUBLE_EQ(timing().delay, 0.03);
    push(1.016, 1.010);   // early frames let it decay by 20 microseconds each
    push(1.032, 1.020);
    EXPECT_NEAR(timing().delay, 0.03 - 0.00004, 1e-12);
    EXPECT_NEAR(rt::interpDelay(), timing().stepAverage + timing().delay + 0.0015, 1e-15);
}

TEST_F(InterpTiming, TheStepAverageSkipsLongGaps) {
    push(1.000, 1.000);
    push(1.020, 1.020);
    const double expected = 1.001 / 60 * 0.95 + 0.020 * 0.05;
    EXPECT_NEAR(timing().stepAverage, expected, 1e-12);
    push(3.020, 3.020);   // a 2 s pause
    EXPECT_NEAR(timing().stepAverage, expected, 1e-12);
}

TEST_F(InterpTiming, TheHistoryKeepsTheFourNewestFrames) {
    std::vector<rt::GxFramePtr> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(FrameBuilder().done(1 + i * 0.016, 1 + i * 0.016, i + 1));
        rt::interpPush(frames.back());
    }
    ASSERT_EQ(rt::g_interpHistory.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rt::g_interpHistory[i].frame, frames[i + 1]);
    EXPECT_EQ(frames[0].use_count(), 1);   // the oldest was released
}

TEST_F(InterpTiming, TheClockStartsAtNowMinusTheDelayAndResynchronisesOnGaps) {
    const double d = rt::interpDelay();
    EXPECT_DOUBLE_EQ(rt::interpClock(10.0), 10.0 - d);
    // A steady 8.33 ms cadence with the target 1 ms ahead moves at most 10 % of a step extra.
    rt::g_interpTiming.clock -= 0.001;
    const double step = 0.00833;
    const double before = rt::g_interpTiming.clock;
    double now = 10.0 + step;
    EXPECT_NEAR(rt::interpClock(now) - before, step + 0.1 * step, 1e-12);
    now += step;   // the rest of the error is closed, not overshot
    EXPECT_NEAR(rt::interpClock(now), now - d, 1e-12);

    EXPECT_DOUBLE_EQ(rt::interpClock(now + 0.2), now + 0.2 - d);   // 0.2 s after the last call
    rt::g_interpTiming.clock -= 0.05;
    EXPECT_DOUBLE_EQ(rt::interpClock(now + 0.2), now + 0.2 - d);   // the same host time
}

}  // namespace
