// The frontend loop's rules: when in-between frames are allowed and start, the widened
// picture's extra width, the frame period, the frame-rate cap and the two stall watches.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/frontend/loop_rules.h"

namespace {

struct RateCase {
    double rate;
    std::vector<const char*> args;
    const char* zprInterp;   // null: unset
    bool headless;
    bool allowed, active;    // with the interp setting on
};

TEST(FrontendRules, DisplayRateOptionsAndHeadlessDecideInBetweenFrames) {
    const RateCase cases[] = {
        {60, {}, nullptr, false, false, false},
        {64.99, {}, nullptr, false, false, false},
        {65, {}, nullptr, false, false, false},
        {65.01, {}, nullptr, false, true, true},
        {144, {}, nullptr, false, true, true},
        {144, {}, nullptr, true, false, false},
        {65.01, {}, nullptr, true, false, false},
        {0, {}, nullptr, true, false, false},
        {60, {"--interp"}, nullptr, false, true, true},
        {60, {"--interp"}, nullptr, true, true, true},
        {144, {"--no-interp"}, nullptr, false, true, false},
        {144, {"--interp", "--no-interp"}, nullptr, false, true, false},
        {60, {"--no-interp", "--interp"}, nullptr, false, true, true},
        {144, {"--interp"}, "0", false, true, false},
        {144, {"--interp"}, "0", true, false, false},
        {60, {"--no-interp"}, "1", false, true, true},
        {60, {}, "2", true, true, true},
        {65, {}, "", false, false, false},
    };
    for (const RateCase& c : cases) {
        std::vector<char*> argv{const_cast<char*>("zprx")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        int choice = rt::interpChoice(static_cast<int>(argv.size()), argv.data(), c.zprInterp);
        bool setting = choice >= 0 ? choice == 1 : true;
        bool allowed = rt::interpAllowed(choice == 1, c.headless, c.rate);
        std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.args.size()) + " options, ZPR_INTERP " +
                           (c.zprInterp ? c.zprInterp : "unset") + (c.headless ? ", headless" : "");
        EXPECT_EQ(allowed, c.allowed) << what;
        EXPECT_EQ(setting && allowed, c.active) << what;
    }
}

TEST(FrontendRules, WideExtraWidthOfTheWindow) {
    struct Case {
        bool widescreen;
        rt::u32 w, h;
        float extra;
    } cases[] = {
        {true, 1920, 1080, 106.6667f}, {true, 1280, 720, 106.6667f}, {true, 2560, 1080, 248.8889f},
        {true, 640, 480, 0},           {true, 1024, 768, 0},         {true, 480, 640, 0},
        {true, 800, 0, 0},             {false, 1920, 1080, 0},       {false, 2560, 1080, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(rt::wideExtraFor(c.widescreen, c.w, c.h), c.extra, 1e-3) << c.w << "x" << c.h << " " << c.widescreen;
}

TEST(FrontendRules, FramePeriodFollowsTheSubmitTimesWithinItsBounds) {
    EXPECT_NEAR(rt::nextFramePeriod(1.0 / 60, 10.0 + 1.0 / 30, 10.0), 0.9 / 60 + 0.1 / 30, 1e-12);
    EXPECT_DOUBLE_EQ(rt::nextFramePeriod(1.0 / 75, 10.0, 10.0), 1.0 / 75);   // two frames at once
    EXPECT_DOUBLE_EQ(rt::nextFramePeriod(1.0 / 60, 11.0, 10.0), 1.0 / 40);   // a one-second stall
}

TEST(FrontendRules, FrameHashSeesEveryByte) {
    // A change of one byte anywhere, or one bit of it, as a game's small per-frame change
    // (a counter, an angle) makes; every tail length after the whole words.
    for (size_t size : {1u, 7u, 8u, 9u, 200u, 203u}) {
        std::vector<rt::u8> a(size, 7);
        const rt::u64 base = rt::frameHash(a);
        for (size_t i = 0; i < size; ++i)
            for (rt::u8 flip : {1, 0x80}) {
                std::vector<rt::u8> b = a;
                b[i] ^= flip;
                EXPECT_NE(rt::frameHash(b), base) << size << " " << i;
            }
    }
    std::vector<rt::u8> a(200, 7), b = a;
    b.push_back(0);
    EXPECT_NE(rt::frameHash(a), rt::frameHash(b));   // the length counts
    EXPECT_EQ(rt::frameHash(a), rt::frameHash(std::vector<rt::u8>(200, 7)));
    EXPECT_NE(rt::frameHash({}), rt::frameHash({0}));
}

TEST(FrontendRules, IdenticalFramesReportAtThe180thRepeatAtMostSixTimes) {
    rt::IdenticalFrameWatch watch;
    std::vector<int> reports;   // frame indices that reported
    int frame = 0;
    for (rt::u64 run = 1; run <= 8; ++run) {
        watch.observe(1000 + run);   // another picture starts the run
        ++frame;
        for (int repeat = 1; repeat <= 400; ++repeat, ++frame)
            if (watch.observe(1000 + run)) reports.push_back(repeat);
    }
    EXPECT_EQ(reports, (std::vector<int>{180, 180, 180, 180, 180, 180}));
}

TEST(FrontendRules, NoFrameReportNeedsAFrameSeenAndFiresOnceUntilOneComes) {
    rt::NoFrameWatch watch;
    EXPECT_FALSE(watch.observe(0.0, false, 0));
    EXPECT_FALSE(watch.observe(10.0, false, 0));   // no frame yet: a slow start is not a stall
    EXPECT_FALSE(watch.observe(10.0, true, 1));
    EXPECT_FALSE(watch.observe(13.0, false, 1));   // 3 s exactly
    EXPECT_TRUE(watch.observe(13.01, false, 1));
    EXPECT_FALSE(watch.observe(20.0, false, 1));
    EXPECT_FALSE(watch.observe(21.0, true, 2));
    EXPECT_FALSE(watch.observe(23.9, false, 2));
    EXPECT_TRUE(watch.observe(24.5, false, 2));
}

TEST(FrontendRules, FrameRateCapSleepsToTheDeadlineAndNeverRunsAhead) {
    rt::FrameRateCap cap;
    const std::int64_t ms = 1000000;
    EXPECT_EQ(cap.deadline(0, 100), 0);                  // first use: the deadline is now
    EXPECT_EQ(cap.deadline(4 * ms, 100), 10 * ms);       // early: sleep to the deadline
    EXPECT_EQ(cap.deadline(11 * ms, 100), 20 * ms);      // one period after the last deadline
    EXPECT_EQ(cap.deadline(35 * ms, 100), 0);            // late: no sleep
    EXPECT_EQ(cap.deadline(38 * ms, 100), 40 * ms);      // a short lateness is made up
    EXPECT_EQ(cap.deadline(90 * ms, 100), 0);            // long late: the deadline restarts from now,
    EXPECT_EQ(cap.deadline(91 * ms, 100), 0);            // so one frame may follow at once
    EXPECT_EQ(cap.deadline(95 * ms, 100), 100 * ms);     // and then the period holds again
}

}  // namespace
