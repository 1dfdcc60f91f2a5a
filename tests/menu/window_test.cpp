// The overlay window in headless ImGui frames: opening and closing with the keys, the fade,
// Esc while typing in the search box, Shift+Tab, the pad's B, Quit, and the co-op overlay
// drawn before it.
#include <gtest/gtest.h>

#include "imgui_frames.h"
#include "runtime/coop/overlay.h"
#include "runtime/frontend/frontend.h"
#include "runtime/menu/nav.h"

namespace {

using namespace rt;
using menu_frames::WindowTest;

TEST_F(WindowTest, F1OpensOnceWhileHeldAndClosesAgain) {
    EXPECT_FALSE(menu::isOpen());
    keys_.insert(SDL_SCANCODE_F1);
    frames(30);   // held: one press
    EXPECT_TRUE(menu::isOpen());
    keys_.clear();
    frame();
    EXPECT_TRUE(menu::isOpen());
    tap(SDL_SCANCODE_F1);
    // Fading out still counts as open, so the game does not see the pads yet.
    EXPECT_TRUE(menu::isOpen());
    frames(60);
    EXPECT_FALSE(menu::isOpen());
}

TEST_F(WindowTest, EscClosesButNotWhileTyping) {
    open();
    // Click into the search box (top right of the panel) and type.
    click(1000, 112);
    ImGui::GetIO().AddInputCharacter('w');
    frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    tap(SDL_SCANCODE_ESCAPE);
    frames(30);
    EXPECT_TRUE(menu::isOpen());
    // That Esc also left the box, as ImGui sees the key too; the next one closes the menu.
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    tap(SDL_SCANCODE_ESCAPE);
    frames(60);
    EXPECT_FALSE(menu::isOpen());
}

TEST_F(WindowTest, ShiftTabKeepsTheMenuOpenAndPadBClosesIt) {
    open();
    // Left Shift is pad B in the keyboard binding: the poll hands B with the keyboard's bits.
    keys_ = {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_TAB};
    keyboardButtons_ = menu::kNavB;
    menu::setNavInput(menu::kNavB, 0, 0);
    frames(5);
    keys_.clear();
    keyboardButtons_ = 0;
    menu::setNavInput(0, 0, 0);
    frames(30);
    EXPECT_TRUE(menu::isOpen());
    // A pad's own B closes it.
    menu::setNavInput(menu::kNavB, 0, 0);
    frame();
    menu::setNavInput(0, 0, 0);
    frames(60);
    EXPECT_FALSE(menu::isOpen());
}

TEST_F(WindowTest, KeyboardChangesTheSelectedSetting) {
    open();
    menu::selectPage(0, 3);   // Settings > Audio: Master Volume is the first row
    frame();
    settings().volume = 50;
    tap(SDL_SCANCODE_LEFT);
    EXPECT_EQ(settings().volume, 45);
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(settings().volume, 50);
}

TEST_F(WindowTest, ClosedMenuTakesNoInput) {
    settings().volume = 50;
    menu::selectPage(0, 3);
    tap(SDL_SCANCODE_LEFT);
    menu::setNavInput(menu::kNavLeft, 0, 0);
    frames(3);
    menu::setNavInput(0, 0, 0);
    EXPECT_EQ(settings().volume, 50);
    EXPECT_FALSE(menu::isOpen());
}

TEST_F(WindowTest, QuitAsksTheFrontendToEnd) {
    open();
    g_quitRequested.store(false);
    // "Quit" sits at the header's right, left of the close cross.
    click(1195, 26);
    EXPECT_TRUE(g_quitRequested.load());
    g_quitRequested.store(false);
}

TEST_F(WindowTest, CloseCrossCloses) {
    open();
    click(1280 - 34, 26);
    frames(60);
    EXPECT_FALSE(menu::isOpen());
}

// The co-op overlay scales its text with the window; the menu's pages, drawn after it in the
// same frame, must not be scaled twice (at 1080 lines their text ran past the page).
TEST_F(WindowTest, CoopOverlayLeavesTheMenuItsFontSize) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    ImGui::NewFrame();
    coop::drawOverlay();
    EXPECT_EQ(io.FontGlobalScale, 1.0f);
    ImGui::Render();
}

}  // namespace
