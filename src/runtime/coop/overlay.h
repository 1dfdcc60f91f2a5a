// The co-op windows drawn over the game.
#pragma once

namespace rt::coop {

// Once per frame inside the kit's ImGui frame, before the overlay menu; not when headless.
void drawOverlay();

}  // namespace rt::coop
