// The overlay menu, as the game's input sees it.
#pragma once

namespace rt::menu {

// Whether the overlay menu is open or still fading out.
bool isOpen();

}  // namespace rt::menu
