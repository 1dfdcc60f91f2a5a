// The code patches the bridge's translations put in place, each with its module and its word,
// under a lock of their own: the REL link observer takes an unlinked module's patches out at
// once, also on a game thread that may not wait for the guest lock. The bridge removes only
// words it placed that still stand: a cheat or a game fix placed over one stays.
#pragma once
#include "modhost/bridge/translator.h"

namespace mh {

void placeOwnedPatch(const GameCubeEdit& edit, u32 word);
void removeOwnedPatch(const GameCubeEdit& edit);
void removeOwnedPatchesOf(u32 module);

}  // namespace mh
