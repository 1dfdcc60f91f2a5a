// With ZPR_NO_RECORD (set for this program by its test list) frames carry no records and
// no preamble, and their commands are the same.
#include "gx_support.h"

namespace gxtest {
namespace {

TEST_F(GxTest, WithoutRecordsFramesHaveNoDrawsAndNoPreamble) {
    ASSERT_NE(std::getenv("ZPR_NO_RECORD"), nullptr);
    Encoder e;
    e.cp(0x50, 1u << 9).cp(0x70, 1u | 4u << 1).xf(0x00, {1, 2, 3}).bp(0x4F, 0x20);
    e.begin(aurora::gx::kTriangles, 0, 3);
    for (int i = 0; i < 9; ++i) e.f32(static_cast<float>(i));
    feed(e);
    rt::GxFrame f = endFrame();
    EXPECT_TRUE(f.draws.empty());
    EXPECT_TRUE(preamble.empty());
    EXPECT_EQ(hex(f.commands), "50006001" + hex(e.bytes));
}

}  // namespace
}  // namespace gxtest
