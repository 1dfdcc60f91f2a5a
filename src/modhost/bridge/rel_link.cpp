// The bridge follows the game's REL modules: the GameCube addresses of described functions
// are found anew, and bytes that mods wrote into a module's variables, also while it was not
// linked, reach its memory each time it is linked.
#include "ctx.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pointers.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"

namespace mh {

// Runs on the game thread that links or unlinks, under the guest lock (a link from game code
// that mod code called nests inside the lock's hold).
void onRelLink(u32 moduleId, bool linked) {
    GuestLock lock;
    g_funcsByGameCubeBuilt = false;
    if (!linked || moduleId >= 256) return;
    const Host& h = host();
    const u64 first = u64{moduleId} << 40;
    for (auto it = h.relDataBytes.lower_bound(first); it != h.relDataBytes.end() && it->first >> 40 == moduleId; ++it) {
        const u32 section = static_cast<u32>(it->first >> 32) & 0xFF;
        const u32 base = section < 32 ? rt::g_relBasePtr[moduleId][section] : 0;
        if (base) rt::wr8(base + static_cast<u32>(it->first), it->second);
    }
}

}  // namespace mh
