#include "modhost/bridge/entries.h"

#include <algorithm>
#include <vector>

#include "modhost/bridge/filters.h"
#include "modhost/bridge/run.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace mh {

namespace {

// The PC functions whose jump the calling thread follows into another function's copy: a
// chain that comes back to one of them runs that function's own code.
std::vector<u32>& following() {
    thread_local auto* const pcs = platform::newThreadOwned<std::vector<u32>>();
    return *pcs;
}

struct Following {
    explicit Following(u32 pc) { following().push_back(pc); }
    ~Following() { following().pop_back(); }
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;
};

// The copy of the function that a written jump to another PC function leads to, 0 when there
// is none (the called function then runs its own code).
u32 followedCopy(const FuncMap& e, u32 target) {
    const FuncMap* other = g_pcMap.funcAt(target);
    const u32 a = other ? other->firstPlaceAddress() : 0;
    if (a && !rt::dispatchLookup(a)) {
        static std::set<u32> reported;
        if (reported.insert(a).second)
            rt::logPrintf("[modhost] PC %08X jumps to GameCube %08X, where no function starts; it runs its own code\n",
                          e.pc, a);
        return 0;
    }
    return a;
}

// Mod code runs under the guest lock; game code, the function's own or another's, after it
// was released.
void runReplacement(const FuncMap& e, rt::Ctx& ctx, u32 called) {
    if (std::ranges::find(following(), e.pc) != following().end()) {
        rt::interpOriginal(ctx, called);
        return;
    }
    u32 copy = 0;
    {
        const GameEntry entry(called);
        if (entry.held()) {
            Host& h = host();
            const u32 target = h.writtenJumpTarget(e.pc);
            if (target) {
                static std::set<u32> reported;
                if (reported.insert(e.pc).second)
                    rt::logPrintf("[modhost] %s replaces PC %08X (GameCube %08X, by %08X)%s\n", h.modName.c_str(), e.pc,
                                  called, target, e.note.c_str());
                if (!inPcImage(target)) {
                    static const RegisterMap kNoRegisters;
                    callMod(ctx, called, target, kRunReturnMarker, &e, kNoRegisters);
                    return;
                }
                copy = followedCopy(e, target);
            }
        }
    }
    if (!copy) {
        rt::interpOriginal(ctx, called);
        return;
    }
    const Following following(e.pc);
    ctx.call(copy);
}

}  // namespace

void watchEntry(const FuncMap& e) {
    if (bridgeSkip("entry", e.pc)) return;
    Host& h = host();
    h.modChanges[h.modName].entries.push_back(e.pc);
    if (!g_watchedEntries.insert(e.pc).second) return;
    u32 installed = 0;
    for (const GameCubePlace& p : e.places) {
        const u32 key = p.module == 0 ? p.offset : p.section << 24 | p.offset;
        installed += rt::setOverride(p.module, key, [&e](rt::Ctx& ctx, u32 called) { runReplacement(e, ctx, called); });
    }
    if (installed == 0) rt::logPrintf("[modhost] PC %08X: none of its GameCube copies is a function\n", e.pc);
}

}  // namespace mh
