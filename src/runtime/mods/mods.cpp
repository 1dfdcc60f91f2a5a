#include "runtime/mods/mods.h"

#include "runtime/core/log.h"

// The mod host is not part of this build.
void loadMods() { rt::logPrintf("[mods] mods are not available in this build\n"); }
