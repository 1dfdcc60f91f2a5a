/*
 * Translates between guest function addresses and override slots, and maintains the flags that
 * divert a function to a host override or to the interpreter. Registration goes from a module and
 * table address through slotOf to an entry in g_overrides and a raised flag; at a call,
 * runOverride goes from the slot back to the real address and picks the host function or the
 * interpreter. Lowering a flag first rechecks the remaining reasons under g_interpMutex. hleAlloc
 * stands apart and hands out arena memory without a lock.
 */
#include "runtime/core/overrides.h"

#include <cstring>

#include "modules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/function_index.h"
#include "runtime/core/game.h"
#include "runtime/interp/interp.h"

namespace rt {

std::mutex g_interpMutex;
std::unordered_map<u32, std::shared_ptr<const OverrideFn>> g_overrides;
std::unordered_set<u32> g_interpSlots;
std::atomic<bool> g_interpAll{false};
std::atomic<u32> g_hleNext{kHleArenaStart};

namespace {

// With g_interpMutex held.
bool needsInterpLocked(u32 slot) {
    if (g_interpAll.load() || g_interpSlots.count(slot) || g_overrides.count(slot)) return true;
    u32 addr, body, end;
    // A patch counts when it lies in [body, end); a slot whose function is not loaded has no
    // range, so patches cannot hold its flag.
    return slotFunction(slot, addr, body, end) && g_codePatches.anyIn(body, end);
}

// With g_interpMutex held: clears the flag unless something still needs the interpreter.
void releaseFlagLocked(u32 slot) {
    if (!needsInterpLocked(slot)) writeOverrideFlag(slot, false);
}

}  // namespace

u32 hleAlloc(u32 length, u32 alignment) {
    const u64 align = alignment ? alignment : 1;
    u32 cursor = g_hleNext.load();
    u64 start;
    do {
        // Rounds up in 64 bits, so a huge length cannot wrap past the check below; cursor
        // 0x81804001 with alignment 32 gives 0x81804020. A failed exchange reloads cursor and the
        // sum is done again.
        start = (static_cast<u64>(cursor) + align - 1) & ~(align - 1);
        if (start + length > kHleArenaEnd) fatal("hleAlloc: out of HLE memory (%u bytes)", length);
    } while (!g_hleNext.compare_exchange_weak(cursor, static_cast<u32>(start + length)));
    std::memset(hostp(static_cast<u32>(start)), 0, length);
    return static_cast<u32>(start);
}

void writeOverrideFlag(u32 slot, bool on) {
    if (slot >= g_game->fnSlotCount) return;
    setEntryFlags(slot, kEntryOverride, on);
}

bool slotFunction(u32 slot, u32& addr, u32& body, u32& end) {
    if (slot < g_game->dolFuncCount) {
        const FuncEntry& f = g_game->dolFuncs[slot];
        addr = f.addr;
        body = f.body;
        end = f.end;
        return true;
    }
    for (u32 m = 0; m < g_game->relModuleCount; ++m) {
        const RelModuleCode& rel = g_game->relModules[m];
        if (slot < rel.slotBase || slot - rel.slotBase >= rel.count) continue;
        // The section bases are read only for a linked module; until then its slots count as not
        // loaded.
        if (!g_relLinked[rel.id & 0xFF].load()) return false;
        const FuncEntry& f = rel.funcs[slot - rel.slotBase];
        const u32* base = g_relBasePtr[rel.id & 0xFF];
        // The top byte selects the section and the low 24 bits are the offset: 0x02000100 with
        // base[2] at 0x80500000 gives 0x80500100.
        addr = base[f.addr >> 24] + (f.addr & 0xFFFFFF);
        body = base[f.body >> 24] + (f.body & 0xFFFFFF);
        end = base[f.body >> 24] + (f.end & 0xFFFFFF);
        return true;
    }
    return false;
}

s64 slotOf(u32 moduleId, u32 addr) {
    if (moduleId == 0) {
        for (u32 i = 0; i < g_game->dolFuncCount; ++i)
            if (g_game->dolFuncs[i].addr == addr) return i;
        return -1;
    }
    // REL addresses are compared in their table form, so the module need not be linked yet.
    for (u32 m = 0; m < g_game->relModuleCount; ++m) {
        const RelModuleCode& rel = g_game->relModules[m];
        if (rel.id != moduleId) continue;
        for (u32 i = 0; i < rel.count; ++i)
            if (rel.funcs[i].addr == addr) return static_cast<s64>(rel.slotBase) + i;
    }
    return -1;
}

bool isInFunction(u32 a) {
    bool found = false;
    forEachFunctionHolding(a, [&](u32) { found = true; });
    return found;
}

u32 interpretAt(u32 a) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    u32 count = 0;
    forEachFunctionHolding(a, [&](u32 slot) {
        // Records no lasting reason: a later release lowers the flag unless an override, a patch
        // or an interpreter selection covers the slot.
        writeOverrideFlag(slot, true);
        ++count;
    });
    return count;
}

bool setOverride(u32 moduleId, u32 addr, OverrideFn fn) {
    const s64 slot = slotOf(moduleId, addr);
    if (slot < 0) return false;
    std::shared_ptr<const OverrideFn> held = std::make_shared<const OverrideFn>(std::move(fn));
    {
        std::lock_guard<std::mutex> lock(g_interpMutex);
        // After the swap, held owns the earlier override, or null for a new slot, and outlives the
        // lock.
        g_overrides[static_cast<u32>(slot)].swap(held);
        writeOverrideFlag(static_cast<u32>(slot), true);
    }
    return true;   // a replaced override is destroyed here, outside the lock
}

void removeOverride(u32 moduleId, u32 addr) {
    const s64 slot = slotOf(moduleId, addr);
    if (slot < 0) return;
    std::shared_ptr<const OverrideFn> removed;   // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(g_interpMutex);
    auto it = g_overrides.find(static_cast<u32>(slot));
    if (it != g_overrides.end()) {
        removed = std::move(it->second);
        g_overrides.erase(it);
    }
    // Runs after the erase, or the entry being removed would itself keep the flag up.
    releaseFlagLocked(static_cast<u32>(slot));
}

bool slotNeedsInterp(u32 slot) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    return needsInterpLocked(slot);
}

void releaseFlagsAtLocked(u32 a) { forEachFunctionHolding(a, releaseFlagLocked); }

// The lock covers just the look-up, so an override may itself register or remove overrides. A slot
// without an entry runs in the interpreter.
void runOverride(Ctx& c, u32 slot) {
    u32 addr, body, end;
    if (!slotFunction(slot, addr, body, end)) fatal("override slot %u: no such function loaded", slot);
    std::shared_ptr<const OverrideFn> fn;
    {
        std::lock_guard<std::mutex> lock(g_interpMutex);
        auto it = g_overrides.find(slot);
        if (it != g_overrides.end()) fn = it->second;
    }
    // Held by shared ownership: a removal meanwhile cannot destroy it mid-call.
    if (fn) return (*fn)(c, addr);
    interpretFunction(c, addr, body, end);
}

void interpOriginal(Ctx& c, u32 a) {
    // Used only by the thread that holds the guest CPU.
    static std::unordered_map<u32, u32> cache;
    u32 addr, body, end;
    auto hit = cache.find(a);
    // The cached slot is checked again each time, as a REL module may have been unlinked or linked
    // at another base since.
    if (hit != cache.end() && slotFunction(hit->second, addr, body, end) && addr == a)
        return interpretFunction(c, a, body, end);
    for (u32 slot = 0; slot < g_game->fnSlotCount; ++slot) {
        if (!slotFunction(slot, addr, body, end) || addr != a) continue;
        cache[a] = slot;
        return interpretFunction(c, a, body, end);
    }
    fatal("interpOriginal: no function at %08X", a);
}

}  // namespace rt
