#include "runtime/coop/overlay.h"

namespace rt::coop {

// Without a co-op session there is nothing to show.
void drawOverlay() {}

// The co-op pages are empty in this build.
void drawCoopTab() {}
void drawNameTab() {}
void drawDiscordTab() {}

}  // namespace rt::coop
