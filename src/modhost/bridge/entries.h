// Replaced game functions: a mod that writes a jmp over the entry of a described PC function
// replaces the function in the game. Every GameCube copy gets a host override that follows the
// jump the mods wrote there at each call.
#pragma once
#include <set>

#include "modhost/bridge/pcmap.h"

namespace mh {

// PC functions whose GameCube copies carry the override.
extern std::set<u32> g_watchedEntries;

// Records the entry for the current mod and puts the override on its copies once. Under the
// guest lock.
void watchEntry(const FuncMap& entry);

}  // namespace mh
