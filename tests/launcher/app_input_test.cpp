// The window layer's input as the App receives it: mouse positions converted to the logical
// 1280 x 720 space through the letterbox, and a gamepad connected while the launcher runs
// (SDL's virtual joystick through the real controller path).
#include <SDL.h>

#include "app_fixture.h"
#include "common/virtual_pad.h"
#include "platform/platform.h"

namespace {

using platform::Event;
using platform::EventKind;

// The SDL window behind the App's, found by its title.
SDL_Window* sdlWindow() {
    for (Uint32 id = 1; id < 256; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == launcher::kWindowTitle)
            return w;
    return nullptr;
}

// The first event of that kind, after pumping the system's queue.
bool nextEvent(EventKind kind, Event& out) {
    for (int tries = 0; tries < 100; ++tries) {
        while (platform::pollEvent(out))
            if (out.kind == kind) return true;
        SDL_Delay(2);
    }
    return false;
}

class Input : public launchertest::AppTest {
protected:
    // The dummy driver's window never has the focus; pads still report to it.
    void SetUp() override {
        platform::setEnv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
        AppTest::SetUp();
    }
};

TEST_F(Input, MousePositionsInLogicalUnits) {
    SDL_Window* window = sdlWindow();
    ASSERT_NE(window, nullptr);
    struct Case {
        int width, height, x, y;
        float logicalX, logicalY;
    };
    const Case cases[] = {
        {1280, 720, 640, 360, 640, 360},
        {1600, 900, 800, 450, 640, 360},
        {1600, 900, 1599, 899, 1279, 719},
        {1600, 1000, 800, 50, 640, 0},      // bars above and below: 50 pixels each
        {1600, 1000, 0, 949, 0, 719},
        {2000, 900, 200, 0, 0, 0},          // bars left and right: 200 pixels each
    };
    for (const Case& c : cases) {
        SDL_SetWindowSize(window, c.width, c.height);
        SDL_PumpEvents();
        Event e;
        while (platform::pollEvent(e)) {
        }
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(window);
        motion.motion.x = c.x;
        motion.motion.y = c.y;
        SDL_PushEvent(&motion);
        ASSERT_TRUE(nextEvent(EventKind::MouseMotion, e));
        EXPECT_NEAR(e.x, c.logicalX, 1) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_NEAR(e.y, c.logicalY, 1) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    }
}

TEST_F(Input, AGamepadConnectedWhileRunningIsOpened) {
    const int device = zprxtest::attachVirtualPad();
    ASSERT_GE(device, 0) << SDL_GetError();
    EXPECT_TRUE(platform::gamepadLeftSticks().empty());
    Event added;
    ASSERT_TRUE(nextEvent(EventKind::PadAdded, added));
    app->handleEvent(added);
    ASSERT_EQ(platform::gamepadLeftSticks().size(), 1u);

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(added.device));
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 25000);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    Event button;
    ASSERT_TRUE(nextEvent(EventKind::PadButton, button));
    EXPECT_EQ(button.padButton, platform::PadButton::South);
    const std::vector<platform::Stick> sticks = platform::gamepadLeftSticks();
    ASSERT_EQ(sticks.size(), 1u);
    EXPECT_EQ(sticks[0].x, -30000);
    EXPECT_EQ(sticks[0].y, 25000);
    SDL_JoystickDetachVirtual(device);
}

}  // namespace
