#include "runtime/coop/overlay.h"

namespace rt::coop {

// Without a co-op session there is nothing to show.
void drawOverlay() {}

}  // namespace rt::coop
