// ZPR_TEST_MENU opens the menu on its page at the first frame, with the mouse switched off.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "imgui_frames.h"
#include "platform/platform.h"

namespace {

using namespace rt;

struct TestMenuEnv : menu_frames::WindowTest {
    void SetUp() override {
        platform::setEnv("ZPR_TEST_MENU", "Settings/Audio");
        WindowTest::SetUp();
    }
    bool startClosed() override { return false; }
};

TEST_F(TestMenuEnv, OpensOnThePageWithoutTheMouse) {
    EXPECT_FALSE(menu::isOpen());
    frame();
    EXPECT_TRUE(menu::isOpen());
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouse);
    frames(30);
    tap(SDL_SCANCODE_LEFT);   // Master Volume is the page's first row
    EXPECT_EQ(settings().volume, 95);
}

}  // namespace
