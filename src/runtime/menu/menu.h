// The overlay menu as the frontend and the pad handler see it.
#pragma once
#include <imgui.h>

#include <functional>

#include "ctx.h"

namespace rt::menu {

// One overlay frame, inside the kit's ImGui frame (main thread); also draws the frame counter.
void draw();
// The frame counter in its corner, when the showfps setting is on.
void drawFpsCounter();
// Whether the menu shows or still fades out, so the game must not see the pads (any thread).
bool isOpen();
// Adds the menu's TrueType font to ImGui's atlas; null when the font data is missing.
ImFont* loadFont();
// Port 0's buttons and main stick as this pass's input poll made them.
void setNavInput(u16 buttons, s8 stickX, s8 stickY);
// Selects a tab and section; clears the search and resets the selection and scroll.
void selectPage(s32 tab, s32 section);
// The process's monotonic clock in seconds.
double nowSeconds();

// Packs a colour; alpha is clamped to [0, 1].
ImU32 rgba(int r, int g, int b, float alpha);
// The smoothed value of an element, moving towards on (1) or off (0) at the rate.
float animate(u32 id, bool on, float rate);

// Test seams: the clock, the keyboard (SDL scancodes) and the buttons the keyboard binding
// made; empty functions restore the real ones.
void setClock(std::function<double()> clock);
void setKeySource(std::function<bool(int scancode)> keyDown);
void setKeyboardButtons(std::function<u16()> buttons);

}  // namespace rt::menu
