// The translator's switches, read once, so set for this whole program before anything runs:
// ZPR_NO_RECORD (frames carry no records and no preamble, their commands are the same) and
// ZPR_SKIP_DRAWS=1,3; ZPR_GX_CHECK, which finds the translator's vertex layouts agreeing with the kit's
// loader.
#include "gx_support.h"
#include "platform/platform.h"

namespace gxtest {
namespace {

const bool kSwitchesSet = [] {
    platform::setEnv("ZPR_NO_RECORD", "1");
    platform::setEnv("ZPR_SKIP_DRAWS", "1,3");
    platform::setEnv("ZPR_GX_CHECK", "1");
    return platform::getEnv("ZPR_GX_CHECK") != nullptr;
}();

TEST_F(GxTest, WithoutRecordsFramesHaveNoDrawsAndNoPreamble) {
    ASSERT_TRUE(kSwitchesSet);
    Encoder e;
    e.cp(0x50, 1u << 9).cp(0x70, 1u | 4u << 1).xf(0x00, {1, 2, 3}).bp(0x4F, 0x20);
    e.begin(aurora::gx::kTriangles, 0, 3);
    for (int i = 0; i < 9; ++i) e.f32(static_cast<float>(i));
    testing::internal::CaptureStdout();
    feed(e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");   // the layout check finds nothing wrong
    rt::GxFrame f = endFrame();
    EXPECT_TRUE(f.draws.empty());
    EXPECT_TRUE(preamble.empty());
    Encoder expect;
    expect.cp(0x50, 1u << 9).cp(0x70, 1u | 4u << 1).xf(0x00, {1, 2, 3}).bp(0x4F, 0x20);
    wide3D(expect).begin(aurora::gx::kTriangles, 0, 3);
    for (int i = 0; i < 9; ++i) expect.f32(static_cast<float>(i));
    EXPECT_EQ(hex(f.commands), "50006001" + hex(expect.bytes));
}

TEST_F(GxTest, SkippedDrawsAreCountedFromZeroInEachFrame) {
    ASSERT_TRUE(kSwitchesSet);
    feed(Encoder().cp(0x50, 1u << 9).cp(0x70, 1u | 4u << 1));
    for (int frame = 0; frame < 2; ++frame) {
        Encoder kept;
        for (int d = 0; d < 5; ++d) {
            Encoder e;
            e.begin(aurora::gx::kPoints, 0, 1).f32(static_cast<float>(d)).f32(0).f32(0);
            feed(e);
            if (d != 1 && d != 3) kept.bytes.insert(kept.bytes.end(), e.bytes.begin(), e.bytes.end());
        }
        EXPECT_EQ(outputHex(), (frame == 0 ? hex(Encoder().cp(0x50, 1u << 9).cp(0x70, 1u | 4u << 1).bytes) : "") +
                                   kWide3D + hex(kept.bytes));
        endFrame();
    }
}

}  // namespace
}  // namespace gxtest
