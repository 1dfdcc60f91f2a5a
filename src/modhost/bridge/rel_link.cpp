// Taking a mod's changes back, and following the game's REL modules: translations wait for the
// modules their places lie in, the code patches of an unlinked module go with it, and bytes that
// mods wrote into a module's variables, also while it was not linked, reach its memory each
// time it is linked.
#include <exception>

#include "ctx.h"
#include "modhost/bridge/entries.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pending.h"
#include "modhost/bridge/pointers.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace mh {

namespace {

void relinked(u32 moduleId) {
    for (auto& [pc, done] : g_translatedInsns)
        if (done.state.empty())
            if (const auto e = g_pcMap.insns.find(pc); e != g_pcMap.insns.end()) translateInsn(e->second);
    const Host& h = host();
    const u64 first = u64{moduleId} << 40;
    for (auto it = h.relDataBytes.lower_bound(first); it != h.relDataBytes.end() && it->first >> 40 == moduleId; ++it) {
        const u32 section = static_cast<u32>(it->first >> 32) & 0xFF;
        const u32 base = section < 32 ? rt::g_relBasePtr[moduleId][section] : 0;
        if (base) rt::wr8(base + static_cast<u32>(it->first), it->second);
    }
}

void unlinked(u32 moduleId) {
    for (auto& [pc, done] : g_translatedInsns) {
        const auto gone = std::erase_if(done.patches, [&](const GameCubeEdit& e) {
            if (e.module != moduleId) return false;
            rt::removeCodePatch(e.address);
            return true;
        });
        if (gone) done.state.clear();
    }
}

}  // namespace

// Runs on the game thread that links or unlinks, under the guest lock (a link from game code
// that mod code called nests inside the lock's hold). Nothing may leave it: the runtime's
// observer cannot take an exception.
void onRelLink(u32 moduleId, bool linked) {
    GuestLock lock;
    g_funcsByGameCubeBuilt = false;
    if (moduleId >= 256) return;
    try {
        if (linked) relinked(moduleId);
        else unlinked(moduleId);
    } catch (const std::exception& e) {
        rt::logPrintf("[modhost] following REL module %u (%s) stopped: %s\n", moduleId, linked ? "linked" : "unlinked",
                      e.what());
    } catch (...) {
        rt::logPrintf("[modhost] following REL module %u (%s) stopped\n", moduleId, linked ? "linked" : "unlinked");
    }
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
