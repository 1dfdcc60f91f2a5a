// The command-line modes that draw into the hidden window.
#pragma once
#include <string>

namespace launcher {

class App;

// Builds the game module from the disc of the settings: 0 built, 1 the build failed, 2 no
// usable disc (nothing started).
int runBuildOnly(App& app);
// Draws the screen named ("settings", "mods", "coop", "setup"; anything else is Main), lets
// its animations settle for 120 frames and saves a BMP picture at the path. Always 0.
int runPicture(App& app, const std::string& path, const std::string& screenName);

}  // namespace launcher
