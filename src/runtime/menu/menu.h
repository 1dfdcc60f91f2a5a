// The overlay menu as the frontend and the pad handler see it.
#pragma once
#include "ctx.h"

struct ImFont;

namespace rt::menu {

// One overlay frame, inside the kit's ImGui frame (main thread).
void draw();
// The frame counter in its corner, when the showfps setting is on.
void drawFpsCounter();
// Whether the menu shows, so the game must not see the pads (any thread).
bool isOpen();
// The font the overlay's widgets use, added to ImGui's atlas; null keeps ImGui's own.
ImFont* loadFont();
// Port 0's buttons and main stick as this pass's input poll made them.
void setNavInput(u16 buttons, s8 stickX, s8 stickY);

}  // namespace rt::menu
