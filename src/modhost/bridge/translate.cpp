// The translation of mods' PC writes as it stands until the translator lands: no written
// address has a GameCube place, as without a map, unless the test switch places them all.
#include <algorithm>
#include <atomic>

#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

void Host::translatePending() {
    static std::atomic<u32> lines{0};
    std::vector<u32> pending = std::move(pendingWrites);
    pendingWrites.clear();
    if (placeEveryWrite || pending.empty()) return;
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    ModChanges& changes = modChanges[modName];
    changes.unplaced.insert(pending.begin(), pending.end());
    for (size_t k = 0; k < pending.size();) {
        size_t last = k;
        while (last + 1 < pending.size() && pending[last + 1] == pending[last] + 1) ++last;
        if (lines.fetch_add(1, std::memory_order_relaxed) < 2000)
            rt::logPrintf("[modhost] %s patched PC %08X-%08X: no GameCube place known (pcmap.txt)\n", modName.c_str(),
                          pending[k], pending[last]);
        k = last + 1;
    }
}

void Host::unapplyMod(const std::string& name) { unappliedMods.push_back(name); }

}  // namespace mh
