// The in-between diagnostics: ZPR_INTERP_DEBUG=120 logs the jumps of frame 120 only, and
// ZPR_INTERP_STATS the pairing of every 300th frame and of cuts, and the timing every 300
// frames. The switches are read once, so this program sets them before its first match.
#include <gtest/gtest.h>

#include <string>

#include "frames.h"
#include "platform/platform.h"

namespace {

using interp_test::FrameBuilder;
using interp_test::rotationY;

// A frame of one 2D matrix, far from the origin in the second frame (a jump), and
// `jumping` 3D matrices of eight that jump.
rt::GxFramePtr frame(bool second, int jumping, rt::u64 number) {
    FrameBuilder b;
    b.matrix({1, 0, 0, second ? 600.0f : 0.0f, 0, 1, 0, 0, 0, 0, 1, 0}, 1);
    for (int i = 0; i < 8; ++i) b.matrix(!second ? rotationY(30) : i < jumping ? rotationY(30, 500) : rotationY(35), 2 + i);
    return b.done(1, 1, number);
}

std::string matchLog(int jumping, rt::u64 number) {
    rt::InterpEntry entry;
    entry.frame = frame(true, jumping, number);
    testing::internal::CaptureStdout();
    rt::interpMatch(*frame(false, jumping, number - 1), entry);
    return testing::internal::GetCapturedStdout();
}

TEST(InterpLog, JumpsOfTheChosenFrameAndStatisticsOfEvery300thAndOfCuts) {
    platform::setEnv("ZPR_INTERP_DEBUG", "120");
    platform::setEnv("ZPR_INTERP_STATS", "1");

    const std::string chosen = matchLog(0, 120);
    EXPECT_NE(chosen.find("[interp] jump: group 0000000000000000 copy 0 (B copy 0; copies 0, 0) xf 0: T 0.0 0.0 0.0 -> "
                          "600.0 0.0 0.0; row0 1.000 0.000 0.000 -> 1.000 0.000 0.000\n"),
              std::string::npos)
        << chosen;
    EXPECT_EQ(matchLog(0, 121), "");

    EXPECT_EQ(matchLog(0, 300), "[interp] frame 300: pos 8/9 (0 unpaired) nrm 0/0 (0 unpaired) tex 0/0 (0 unpaired) "
                                "light 0/0 (0 unpaired) proj 0/0 (0 unpaired) vtx 0/0 (0 unpaired) array 0/0 (0 "
                                "unpaired); 3D matrices moved 8, jumped 0\n");
    // A cut is reported whatever its number, and its jumps only with ZPR_INTERP_DEBUG=0.
    EXPECT_EQ(matchLog(4, 301), "[interp] frame 301: pos 4/9 (0 unpaired) nrm 0/0 (0 unpaired) tex 0/0 (0 unpaired) "
                                "light 0/0 (0 unpaired) proj 0/0 (0 unpaired) vtx 0/0 (0 unpaired) array 0/0 (0 "
                                "unpaired); 3D matrices moved 8, jumped 4 -> CUT\n");

    interp_test::resetHistory();
    testing::internal::CaptureStdout();
    for (int i = 0; i <= 300; ++i) rt::interpPush(FrameBuilder().done(1 + i * 0.016, 1 + i * 0.016 + 0.002, 1000 + i));
    const std::string timing = testing::internal::GetCapturedStdout();
    EXPECT_NE(timing.find("[interp] timing: step 16.00 ms, frames 2.00 ms after their retrace on average, delay "),
              std::string::npos)
        << timing;
    EXPECT_EQ(rt::g_interpTiming.lateFrames, 0u);   // counted afresh after the report
    interp_test::resetHistory();
}

}  // namespace
