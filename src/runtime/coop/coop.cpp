#include "runtime/coop/coop.h"

namespace rt::coop {

// The co-op game hooks and the single-player colour hook are not part of this build: a
// session connects, exchanges its link messages and shows its state, and the game plays as
// it would alone.
void installHooks() {}

bool soloInit() { return false; }

bool chatOpen() { return false; }

void padFrame(PadStatus*) {}

}  // namespace rt::coop
