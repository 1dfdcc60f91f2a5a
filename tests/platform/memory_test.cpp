// Mirrored memory: one block seen at several places, its tail view, the inaccessible rest of
// the reservation, and sizes it refuses.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = 4 * platform::kMirrorGranularity;
constexpr std::size_t kViews = 3;
constexpr std::size_t kTail = platform::kMirrorGranularity;
constexpr std::uint64_t kReserve = 8 * kBlock;

TEST(MapMirrored, EveryViewShowsTheSameZeroedBytes) {
    auto* base = static_cast<unsigned char*>(platform::mapMirrored(kBlock, kViews, kTail, kReserve));
    ASSERT_NE(base, nullptr);
    for (std::size_t view = 0; view < kViews; ++view) {
        EXPECT_EQ(base[view * kBlock], 0) << view;
        EXPECT_EQ(base[view * kBlock + kBlock - 1], 0) << view;
    }
    base[kBlock + 5] = 0x5A;   // through the second view
    base[kBlock - 1] = 0xA5;   // the first view's last byte
    for (std::size_t view = 0; view < kViews; ++view) {
        EXPECT_EQ(base[view * kBlock + 5], 0x5A) << view;
        EXPECT_EQ(base[view * kBlock + kBlock - 1], 0xA5) << view;
    }
    // The tail after the last view shows the block's first bytes, so an access that runs past
    // the last view's end reads on at the block's start.
    EXPECT_EQ(base[kViews * kBlock + 5], 0x5A);
    base[kViews * kBlock + kTail - 1] = 0x33;
    EXPECT_EQ(base[kTail - 1], 0x33);
}

TEST(MapMirrored, TheRestOfTheReservationIsInaccessible) {
    auto* base = static_cast<volatile unsigned char*>(platform::mapMirrored(kBlock, kViews, kTail, kReserve));
    ASSERT_NE(base, nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fault (which a sanitizer reports and ends the process at with an exit code).
    EXPECT_DEATH(base[kViews * kBlock + kTail] = 1, "");
    EXPECT_DEATH((void)base[kReserve - 1], "");
}

TEST(MapMirrored, RefusesSizesOffTheGranularityOrPastTheReservation) {
    EXPECT_EQ(platform::mapMirrored(kBlock + 4096, kViews, kTail, kReserve), nullptr);
    EXPECT_EQ(platform::mapMirrored(kBlock, kViews, 4096, kReserve), nullptr);
    EXPECT_EQ(platform::mapMirrored(0, kViews, 0, kReserve), nullptr);
    EXPECT_EQ(platform::mapMirrored(kBlock, 2, 2 * kBlock, kReserve), nullptr);   // tail longer than the block
    EXPECT_EQ(platform::mapMirrored(kBlock, 8, kTail, kReserve), nullptr);        // views and tail past the end
    EXPECT_NE(platform::mapMirrored(kBlock, 7, kTail, kReserve), nullptr);
    EXPECT_NE(platform::mapMirrored(kBlock, 8, 0, kReserve), nullptr);
}

}  // namespace
