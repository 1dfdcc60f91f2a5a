// Pointers crossing between mod code and the game: PC function and variable addresses become
// the addresses of their GameCube copies on the way into the game, and GameCube addresses of
// described functions become PC addresses on the way into mod code. Any other value passes
// unchanged, so both are applied to every value that may be a pointer.
#pragma once
#include <unordered_map>

#include "modhost/bridge/pcmap.h"

namespace mh {

// The func entry with a place that resolves to exactly this GameCube address now, or null;
// where several do, the first in PC order (and its first such place).
const FuncMap* funcAtGameCube(u32 gameCubeAddress);

// GameCube address -> func entry, rebuilt at the first lookup after a REL link or unlink.
extern std::unordered_map<u32, const FuncMap*> g_funcsByGameCube;
extern bool g_funcsByGameCubeBuilt;
// A func entry's PC address -> the GameCube address under which it last reached mod code.
extern std::unordered_map<u32, u32> g_lastGameCubeOf;

}  // namespace mh
