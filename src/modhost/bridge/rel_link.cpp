// Taking a mod's changes back, and following the game's REL modules: translations wait for the
// modules their places lie in, the code patches of an unlinked module go with it, and bytes that
// mods wrote into a module's variables, also while it was not linked, reach its memory each
// time it is linked.
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "ctx.h"
#include "modhost/bridge/entries.h"
#include "modhost/bridge/owned_patches.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pending.h"
#include "modhost/bridge/pointers.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace mh {

namespace {

void relinked(u32 moduleId, TranslateStep translate) {
    for (auto& [pc, done] : g_translatedInsns)
        if (done.state.empty())
            if (const auto e = g_pcMap.insns.find(pc); e != g_pcMap.insns.end()) translate(e->second);
    // A link followed late finds the module unlinked again, its memory no longer its own.
    if (!rt::g_relLinked[moduleId].load(std::memory_order_acquire)) return;
    const Host& h = host();
    const u64 first = u64{moduleId} << 40;
    for (auto it = h.relDataBytes.lower_bound(first); it != h.relDataBytes.end() && it->first >> 40 == moduleId; ++it) {
        const u32 section = static_cast<u32>(it->first >> 32) & 0xFF;
        const u32 base = section < 32 ? rt::g_relBasePtr[moduleId][section] : 0;
        if (base) rt::wr8(base + static_cast<u32>(it->first), it->second);
    }
}

void unlinked(u32 moduleId) {
    // Again: a translation running meanwhile may have placed a patch after the first time.
    removeOwnedPatchesOf(moduleId);
    for (auto& [pc, done] : g_translatedInsns)
        if (std::erase_if(done.patches, [&](const GameCubeEdit& e) { return e.module == moduleId; }))
            done.state.clear();
}

// Under the guest lock. Nothing may leave it: the runtime's observer cannot take an exception.
void follow(u32 moduleId, bool linked, TranslateStep translate) {
    g_funcsByGameCubeBuilt = false;
    if (moduleId >= 256) return;
    try {
        if (linked) relinked(moduleId, translate);
        else unlinked(moduleId);
    } catch (const std::exception& e) {
        rt::logPrintf("[modhost] following REL module %u (%s) stopped: %s\n", moduleId, linked ? "linked" : "unlinked",
                      e.what());
    } catch (...) {
        rt::logPrintf("[modhost] following REL module %u (%s) stopped\n", moduleId, linked ? "linked" : "unlinked");
    }
}

// The links and unlinks that came while the guest lock's holder waited in game code, in order.
struct DeferredLinks {
    std::mutex mutex;
    std::vector<std::pair<u32, bool>> events;
};

DeferredLinks& deferred() {
    static DeferredLinks links;
    return links;
}

void followDeferred(TranslateStep translate) {
    std::vector<std::pair<u32, bool>> events;
    {
        DeferredLinks& d = deferred();
        const std::lock_guard lock(d.mutex);
        events.swap(d.events);
    }
    for (const auto& [moduleId, linked] : events) follow(moduleId, linked, translate);
}

}  // namespace

void followDeferredRelLinks() { followDeferred(translateInsn); }

void onRelLink(u32 moduleId, bool linked) { onRelLinkTranslating(moduleId, linked, translateInsn); }

// Runs on the game thread that links or unlinks. A link from game code that mod code called
// nests inside the guest lock's hold; one on another game thread while the holder waits in game
// code (perhaps for this very thread) must not wait for the lock.
void onRelLinkTranslating(u32 moduleId, bool linked, TranslateStep translate) {
    // The module's code goes now: so do the patches in it, with or without the guest lock.
    if (!linked && moduleId < 256) removeOwnedPatchesOf(moduleId);
    if (!lockGuestFromGame()) {
        DeferredLinks& d = deferred();
        const std::lock_guard lock(d.mutex);
        d.events.emplace_back(moduleId, linked);
        return;
    }
    followDeferred(translate);
    follow(moduleId, linked, translate);
    unlockGuest();
}

void Host::unapplyMod(const std::string& name) {
    const auto found = modChanges.find(name);
    if (found == modChanges.end()) return;
    const ModChanges& changes = found->second;
    for (const auto& [pc, saved] : changes.savedWritten) {
        if (saved < 0) writtenBytes.erase(pc);
        else writtenBytes[pc] = static_cast<u8>(saved);
        pendingWrites.push_back(pc);
    }
    for (const auto& [a, saved] : changes.savedGameCubeBytes) rt::wr8(a, saved);
    // What the REL variables held before this mod wrote them: another mod's bytes stay.
    for (const auto& [key, saved] : changes.savedRelData) {
        if (saved < 0) relDataBytes.erase(key);
        else relDataBytes[key] = static_cast<u8>(saved);
    }
    for (const u32 e : changes.entries) {
        bool covered = false;
        for (u32 k = 0; k < 5; ++k) covered = covered || writtenBytes.contains(e + k);
        if (covered) continue;
        const FuncMap* f = g_pcMap.funcAt(e);
        if (!f || g_watchedEntries.erase(e) == 0) continue;
        for (const GameCubePlace& p : f->places)
            rt::removeOverride(p.module, p.module == 0 ? p.offset : p.section << 24 | p.offset);
    }
    const std::string current = modName;
    modName = name;
    translatePending();
    modName = current;
    modChanges.erase(name);
}

}  // namespace mh
