#include "runtime/frontend/game_fixes.h"

namespace rt {

void gameFixesFrame() {}

}  // namespace rt
