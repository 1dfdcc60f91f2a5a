// Process-wide state of the loaded game module and guest memory.
#pragma once
#include "ctx.h"
#include "modules.h"

namespace rt {

extern GameModule* g_game;   // the loaded module's record, null until loaded

}  // namespace rt
