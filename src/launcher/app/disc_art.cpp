// The chosen disc image and what the launcher takes from it.
#include "launcher/app/app.h"

namespace launcher {

void App::loadDisc() {
    std::string error;
    disc.open(utf8Path(settings.disc), error);
    needsBuild = Setup::needsBuild(programFolder, utf8Path(settings.disc));
}

bool App::discUsable() const { return disc.valid() && discProblem.empty() && font.texture.handle; }

}  // namespace launcher
