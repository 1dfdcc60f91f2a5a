// The co-op windows drawn over the game, and the co-op pages of the overlay menu's Network tab.
#pragma once

namespace rt::coop {

// Once per frame inside the kit's ImGui frame, before the overlay menu; not when headless.
void drawOverlay();

// The Network tab's pages, drawn with ImGui widgets inside the menu's page region.
void drawCoopTab();
void drawNameTab();
void drawDiscordTab();

}  // namespace rt::coop
