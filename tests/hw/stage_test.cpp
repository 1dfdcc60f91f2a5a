// The path calls' handlers: the ZPR_STAGE test redirect and ZPR_DVD_LOG's report of a path not
// found; and the frame buffer handler.
#include <gtest/gtest.h>

#include <cstring>

#include "hw_fixture.h"
#include "platform/platform.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/hw/dvd.h"
#include "runtime/hw/vi.h"

namespace {

using namespace rt;

constexpr u32 kPath = 0x80210000;
// Goes into r13; the tests reach the game's variables at negative offsets from it.
constexpr u32 kSmallData = 0x80400000;

// Copies the path with its terminating zero into guest memory, since the handler takes a guest
// address in r3, and returns the r3 it leaves.
u32 convert(const char* path) {
    std::memcpy(hostp(kPath), path, std::strlen(path) + 1);
    Ctx c;
    c.r[3] = kPath;
    c.r[13] = kSmallData;
    hw_fixture::hle("DVDConvertPathToEntrynum", c);
    return c.r[3];
}

// The 7 returned is the fixture's entry number for any path it finds, not the level, so only the
// call log proves the redirect. Of the four names just the first is rewritten, 03 becoming 07; the
// others each break the pattern in one place: a missing digit, an extra letter at the end, a wrong
// first letter.
TEST(Stage, RedirectsStageModulesToTheChosenLevelAndCharacter) {
    hw_fixture::install();
    platform::setEnv("ZPR_STAGE", "7:2");
    EXPECT_EQ(convert("stg03D.rel"), 7u);
    EXPECT_EQ(convert("stg3D.rel"), 7u);     // not a stage module's name
    EXPECT_EQ(convert("stg03D.relx"), 7u);
    EXPECT_EQ(convert("xtg03D.rel"), 7u);
    EXPECT_EQ(hw_fixture::g_calls, (std::vector<std::string>{
                                       "DVDConvertPathToEntrynum_orig stg07D.rel",
                                       "DVDConvertPathToEntrynum_orig stg3D.rel",
                                       "DVDConvertPathToEntrynum_orig stg03D.relx",
                                       "DVDConvertPathToEntrynum_orig xtg03D.rel",
                                   }));
    // The level is kept as a 16-bit value and the character as two 32-bit words, both set to 2
    // here.
    EXPECT_EQ(rd16(kSmallData - 31392), 7u);
    EXPECT_EQ(rd32(kSmallData - 31384), 2u);
    EXPECT_EQ(rd32(kSmallData - 31380), 2u);
}

TEST(Stage, WithoutTheVariablePathsPassUnchanged) {
    hw_fixture::install();
    // A marker no level would produce: finding it intact below shows that the handler left the
    // variable alone. The test relies on ZPR_STAGE being unset when it runs.
    wr16(kSmallData - 31392, 0xABCD);
    EXPECT_EQ(convert("stg03D.rel"), 7u);
    EXPECT_EQ(convert("missing.bin"), 0xFFFFFFFFu);
    EXPECT_EQ(hw_fixture::g_calls, (std::vector<std::string>{"DVDConvertPathToEntrynum_orig stg03D.rel",
                                                             "DVDConvertPathToEntrynum_orig missing.bin"}));
    EXPECT_EQ(rd16(kSmallData - 31392), 0xABCDu);
}

TEST(Stage, LevelWithoutCharacterTakesCharacterZero) {
    hw_fixture::install();
    platform::setEnv("ZPR_STAGE", "12");
    // Starts from 9 so that the zero checked at the end must have been written by the handler.
    wr32(kSmallData - 31384, 9);
    convert("stg01D.rel");
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"DVDConvertPathToEntrynum_orig stg12D.rel"});
    EXPECT_EQ(rd32(kSmallData - 31384), 0u);
}

TEST(DvdLog, PathNotFoundReportsHowTheFileTableChanged) {
    hw_fixture::install();
    platform::setEnv("ZPR_DVD_LOG", "1");
    // The game's table at 0x81700000 differs from the disc's copy in two bytes, the first at +5.
    g_fstCopy.assign(64, 0x11);
    std::memset(hostp(0x81700000), 0x11, 64);
    *hostp(0x81700005) = 0;
    *hostp(0x81700030) = 0;
    // The report takes the table's address from this word, and the current directory from the
    // small data variable set next.
    wr32(0x80000038, 0x81700000);
    wr32(kSmallData - 30056, 3);
    ::testing::internal::CaptureStdout();
    // A path that is found logs one line; only the failed one adds the comparison of the tables.
    // The fixture's 0xFFFFFFFF is printed as the signed -1.
    convert("found.bin");
    convert("missing.bin");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[dvd] path 'found.bin' -> entry 7\n"
              "[dvd] path 'missing.bin' -> entry -1\n"
              "[dvd] FST at 81700000: 2 bytes differ from the disc's (first at +5 = 81700005); current dir 3\n");
}

TEST(FrameBuffer, KeepsTheAddressRunsTheSdkAndEndsTheFrame) {
    hw_fixture::install();
    // The frame counter is not reset by install(), so the test checks for a rise of one rather
    // than a fixed value.
    const u64 frames = gxFrameCount();
    Ctx c;
    c.r[3] = 0x80500000;
    hw_fixture::hle("VISetNextFrameBuffer", c);
    EXPECT_EQ(g_xfb.load(), 0x80500000u);
    // The log holds registers in decimal, hence the conversion; the 0 is r4, which the test never
    // sets.
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"VISetNextFrameBuffer_orig " + std::to_string(0x80500000u) + " 0"});
    EXPECT_EQ(gxFrameCount(), frames + 1);
}

}  // namespace
