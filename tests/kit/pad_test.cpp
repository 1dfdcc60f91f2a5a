// The kit's pads through SDL's real game-controller path, with a virtual joystick standing
// in for a controller.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/virtual_pad.h"
#include "kit/kit.h"
#include "kit/pad.h"
#include "platform/platform.h"

namespace {

class KitPads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::setEnv("AURORA_HEADLESS", "1");
        aurora::initialize(aurora::AuroraConfig{});
    }
};

TEST_F(KitPads, AVirtualControllerFillsPortZero) {
    const aurora::PADKeyButtonBinding keys[] = {{SDL_SCANCODE_SPACE, 0x0100}};
    EXPECT_TRUE(aurora::PADSetKeyBindings(1, keys, 1, nullptr, 0));
    aurora::PADInit();
    EXPECT_FALSE(aurora::PADSetKeyBindings(1, keys, 1, nullptr, 0));   // refused once the pads run

    aurora::PADStatus pads[4];
    aurora::PADRead(pads);
    for (const aurora::PADStatus& p : pads) EXPECT_EQ(p.err, aurora::PAD_ERR_NO_CONTROLLER);

    int device = zprxtest::attachVirtualPad();
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    aurora::PADRead(pads);   // the controller takes port 0, at rest
    EXPECT_EQ(pads[0].err, aurora::PAD_ERR_NONE);
    EXPECT_EQ(pads[0].button, 0);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);   // pushed up
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, -16384);
    // A trigger's raw axis runs from -32768 (released) to 32767 (pressed to the end).
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);

    aurora::PADRead(pads);
    EXPECT_EQ(pads[0].err, aurora::PAD_ERR_NONE);
    EXPECT_EQ(pads[0].button, 0x0100 | 0x0008 | 0x0010 | 0x0020);   // A, up, Z, R pressed to the end
    EXPECT_EQ(pads[0].stickX, 127);
    EXPECT_EQ(pads[0].stickY, 127);
    EXPECT_EQ(pads[0].substickX, -64);
    EXPECT_EQ(pads[0].triggerR, 255);
    EXPECT_EQ(pads[0].triggerL, 127);
    EXPECT_EQ(pads[0].analogA, 255);
    EXPECT_EQ(pads[1].err, aurora::PAD_ERR_NO_CONTROLLER);

    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    aurora::PADRead(pads);
    EXPECT_EQ(pads[0].err, aurora::PAD_ERR_NO_CONTROLLER);

    aurora::PADSetKeyboardActive(1, true);   // a port with keys reads as connected
    aurora::PADRead(pads);
    EXPECT_EQ(pads[1].err, aurora::PAD_ERR_NONE);
    EXPECT_EQ(pads[1].button, 0);
}

}  // namespace
