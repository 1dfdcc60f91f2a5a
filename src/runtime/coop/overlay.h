// The co-op windows: the Network tab's pages and what is drawn over the game (notices, the
// goal banner, the partner's name tag and the chat). Dear ImGui, main thread.
#pragma once
#include "ctx.h"

namespace rt::coop {

// Once per frame inside the kit's ImGui frame, before the overlay menu; not when headless.
void drawOverlay();
// The bodies of the Network tab's "Co-op", "Player" and "Discord" pages.
void drawCoopTab();
void drawNameTab();
void drawDiscordTab();
// The colours editor at the end of the "Player" page.
void drawColours();
// 0xRRGGBB and an alpha as ImGui's packed colour (R in the low byte).
u32 imColour(u32 rgb, float alpha);

}  // namespace rt::coop
