// Host input and the kit's callbacks: scripted pad masks, the hand-over to PADRead in the
// console's byte order, a virtual controller through the real path, and the kit's log.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/stdout_to_stderr.h"
#include "common/virtual_pad.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "runtime/frontend/host_input.h"

namespace {

// Applies one mask at a time to a fresh pad and compares buttons and both axes. The low fourteen
// bits pass through as buttons, while 0x4000 and 0x8000 move only the stick. For x the order is
// 0x4000, 0x8000, 0x0001, 0x0002, and for y 0x0008, then 0x0004; the last one set wins, so 0x8001
// gives x = -100 and 0xC000 gives 100.
TEST(HostInput, ScriptedMasksPressButtonsAndMoveTheStickLaterRulesWinning) {
    struct Case {
        rt::u16 mask;
        rt::u16 buttons;
        int x, y;
    } cases[] = {
        {0x0000, 0x0000, 5, -5},        {0x0100, 0x0100, 5, -5},      {0x4000, 0x0000, -100, -5},
        {0x8000, 0x0000, 100, -5},      {0x4001, 0x0001, -100, -5},   {0x8001, 0x0001, -100, -5},
        {0x4002, 0x0002, 100, -5},      {0x0008, 0x0008, 5, 100},     {0x0004, 0x0004, 5, -100},
        {0x000C, 0x000C, 5, -100},      {0x3FFF, 0x3FFF, 100, -100},  {0xC000, 0x0000, 100, -5},
    };
    for (const Case& c : cases) {
        aurora::PADStatus p{};
        p.button = 0;
        // Nonzero start values show that an axis without a rule in the mask keeps its position
        // instead of being centred.
        p.stickX = 5;
        p.stickY = -5;
        rt::applyScriptedButtons(p, c.mask);
        EXPECT_EQ(p.button, c.buttons) << std::hex << c.mask;
        EXPECT_EQ(p.stickX, c.x) << std::hex << c.mask;
        EXPECT_EQ(p.stickY, c.y) << std::hex << c.mask;
    }
}

TEST(HostInput, AVirtualControllerReachesPadReadInTheConsolesByteOrder) {
    rt::pollHostInput();   // no controller: port 0 still reads as connected (the keyboard)
    rt::PadStatus pads[rt::kPadPorts];
    rt::readHostPads(pads);
    EXPECT_EQ(pads[0].err, 0);
    for (int i = 1; i < rt::kPadPorts; ++i) EXPECT_EQ(pads[i].err, rt::kPadErrNoController) << i;

    platform::setEnv("AURORA_HEADLESS", "1");
    aurora::initialize(aurora::AuroraConfig{});
    // The order matters here: the binding is accepted before PADInit and refused after it, which
    // the second call checks.
    EXPECT_TRUE(rt::bindDefaultKeyboard());
    aurora::PADInit();
    EXPECT_FALSE(rt::bindDefaultKeyboard());
    int device = zprxtest::attachVirtualPad();
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    // The full left of SDL's 16-bit axis must arrive as the lowest signed 8-bit value: -32768 /
    // 256 = -128.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // The new button and axis state is polled before the pads are read, as in the first half of
    // the test.
    rt::pollHostInput();
    rt::readHostPads(pads);
    // Looking at raw bytes makes the check independent of the host: 0x0400 | 0x1000 = 0x1400 must
    // lie in memory as 14 00, where a little-endian host would store 00 14.
    const rt::u8* bytes = reinterpret_cast<const rt::u8*>(&pads[0]);
    EXPECT_EQ(bytes[0], 0x14);   // X (0x0400) and Start (0x1000), high byte first
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(pads[0].stickX, -128);
    EXPECT_EQ(pads[0].err, 0);
    EXPECT_EQ(pads[0].pad, 0);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
}

std::string logged(int level, const std::string& message, int times) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < times; ++i)
        rt::auroraLog(level, "gfx", message.c_str(), static_cast<std::uint32_t>(message.size()));
    return testing::internal::GetCapturedStdout();
}

TEST(AuroraLog, RepeatsFoldAfterTheSecondAndCountEveryThousandth) {
    // Of the 1002 calls, three print plainly, one prints with the count and the other 998 stay
    // silent.
    EXPECT_EQ(logged(2, "pipeline miss", 1002),
              "[aurora warn] gfx: pipeline miss\n[aurora warn] gfx: pipeline miss\n[aurora warn] gfx: pipeline miss\n"
              "[aurora warn] gfx: pipeline miss (1000 times)\n");
    // The repeat state outlives each call of the helper, so this different message ends the run
    // and the warning after it prints plainly again.
    EXPECT_EQ(logged(3, "device lost", 1), "[aurora error] gfx: device lost\n");
    EXPECT_EQ(logged(2, "pipeline miss", 1), "[aurora warn] gfx: pipeline miss\n");   // a new run of repeats
    EXPECT_EQ(logged(1, "info is below the default level", 1), "");
    // The message is length-limited: only the given length prints and takes part in the comparison.
    testing::internal::CaptureStdout();
    rt::auroraLog(2, "gfx", "abcdef", 3);
    // A level above 4 is also labelled fatal but returns, otherwise the check below would not be
    // reached.
    rt::auroraLog(9, "gfx", "xyz", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[aurora warn] gfx: abc\n[aurora fatal] gfx: xy\n");
}

TEST(AuroraLog, LevelFourPrintsAndAborts) {
    // Death tests match against stderr, so the child redirects stdout before it logs.
    EXPECT_DEATH((stdoutToStderr(), rt::auroraLog(4, "gfx", "no adapter", 10)), "\\[aurora fatal\\] gfx: no adapter\n");
}

TEST(AuroraLog, ZeroLetsEveryLevelThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a fresh process reads the level anew
    // The variable has to be set before the child's first log call, and the explicit exit supplies
    // the code 0 that is expected.
    EXPECT_EXIT(
        {
            platform::setEnv("ZPR_AURORA_LOG", "0");
            stdoutToStderr();
            rt::auroraLog(0, "gfx", "debug text", 10);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\[aurora debug\\] gfx: debug text\n");
}

}  // namespace
