// The game fixes and cheats run once per GX frame.
#pragma once

namespace rt {

// Game thread, first step of every frame end. This build carries no fixes or cheats.
void gameFixesFrame();

}  // namespace rt
