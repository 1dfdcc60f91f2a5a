// The overlay menu's frame: in this build the frame counter, the one piece of the overlay
// that shows while the menu is closed.
#include "runtime/menu/menu.h"

#include <imgui.h>

#include <cstdio>

#include "runtime/settings/settings.h"

namespace rt::menu {

namespace {

// Main thread only.
float s_fps = 0;
u16 s_navButtons = 0;
s8 s_navX = 0, s_navY = 0;

}  // namespace

void draw() { drawFpsCounter(); }

void drawFpsCounter() {
    const GameSettings& s = settings();
    if (!s.showfps) return;
    s_fps += (ImGui::GetIO().Framerate - s_fps) * 0.1f;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f FPS", static_cast<double>(s_fps));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = display.y / 720.0f, size = 22 * u;
    ImFont* font = ImGui::GetFont();
    const float width = font->CalcTextSizeA(size, 1e9f, 0, text).x;
    const float x = (s.fpscorner & 1) ? display.x - 12 * u - width : 12 * u;
    const float y = (s.fpscorner & 2) ? display.y - 12 * u - size : 12 * u;
    ImGui::GetForegroundDrawList()->AddText(font, size, ImVec2(x, y), IM_COL32(255, 210, 40, 255), text);
}

bool isOpen() { return false; }

ImFont* loadFont() { return nullptr; }

void setNavInput(u16 buttons, s8 stickX, s8 stickY) {
    s_navButtons = buttons;
    s_navX = stickX;
    s_navY = stickY;
}

}  // namespace rt::menu
