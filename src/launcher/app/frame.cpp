// One frame of the launcher window.
#include "launcher/app/app.h"

namespace launcher {

namespace {

constexpr platform::Colour kBackdrop{0.01f, 0.01f, 0.04f, 1};

}  // namespace

void App::frame(float dt) {
    clock += dt;
    screenTime += dt;
    platform::clearWindow(window);
    platform::fillRect(window, {0, 0, kLogicalWidth, kLogicalHeight}, kBackdrop);
}

}  // namespace launcher
