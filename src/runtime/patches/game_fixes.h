// The game fixes: code hooks that widen the game's 640-unit screen where the picture is
// widened, and the per-frame step that keeps them in step and runs the cheats.
#pragma once
#include <vector>

#include "runtime/core/overrides.h"

namespace rt {

// One REL module fix: the word expected at (module, section, offset) and its hook.
struct Patch {
    u32 module;
    u32 section;
    u32 offset;
    u32 expected;
    PatchHook hook;
};

// The six fixes of the game's menu module; built on first use.
const std::vector<Patch>& patches();

// The REL link handler, after the module is registered and marked linked.
void applyModuleFixes(u32 moduleId);
// The REL unlink handler, before the module is marked unlinked.
void removeModuleFixes(u32 moduleId);
// Once at boot, after main.dol is in guest memory: the culling bounds' hook.
void gameFixesInit();
// Game thread, first step of every frame end: the cheats, then the culling bounds.
void gameFixesFrame();

// The integer a hook loads for the game's constant c at extra width b (whole units).
s32 adjustedEdge(s32 c, s32 b);

}  // namespace rt
