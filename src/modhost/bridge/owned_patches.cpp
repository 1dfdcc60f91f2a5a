/*
 * Keeps a ledger of placed code words beside the runtime's own patch table. Placing and removing
 * change both under one mutex, so no other thread finds a patch without its record; removal
 * compares the standing word with the record before touching it.
 */
#include "modhost/bridge/owned_patches.h"

#include <map>
#include <mutex>
#include <utility>

#include "runtime/core/overrides.h"

namespace mh {

namespace {

struct OwnedPatches {
    std::mutex mutex;
    std::map<std::pair<u32, u32>, u32> words;   // (module, address) -> the word placed
};

OwnedPatches& owned() {
    static OwnedPatches patches;
    return patches;
}

// With their lock held: the code patch at the address goes while it is still the word placed.
void removeIfStanding(u32 address, u32 word) {
    u32 standing;
    if (rt::codePatchAt(address, standing) && standing == word) rt::removeCodePatch(address);
}

}  // namespace

void placeOwnedPatch(const GameCubeEdit& edit, u32 word) {
    OwnedPatches& o = owned();
    const std::lock_guard lock(o.mutex);
    rt::addCodePatch(edit.address, word);
    // Placing again at the same address replaces the recorded word, so a later removal compares
    // against the newest one.
    o.words[{edit.module, edit.address}] = word;
}

void removeOwnedPatch(const GameCubeEdit& edit) {
    OwnedPatches& o = owned();
    const std::lock_guard lock(o.mutex);
    const auto it = o.words.find({edit.module, edit.address});
    if (it == o.words.end()) return;
    removeIfStanding(edit.address, it->second);
    // The record goes even when another word stands there, since that patch is no longer the
    // bridge's.
    o.words.erase(it);
}

void removeOwnedPatchesOf(u32 module) {
    OwnedPatches& o = owned();
    const std::lock_guard lock(o.mutex);
    // Pairs sort by module first, so a module's patches are contiguous: those of module 3 start at
    // or after (3, 0) and end before the first key of module 4.
    const auto first = o.words.lower_bound({module, 0});
    auto last = first;
    for (; last != o.words.end() && last->first.first == module; ++last) removeIfStanding(last->first.second, last->second);
    o.words.erase(first, last);
}

}  // namespace mh
