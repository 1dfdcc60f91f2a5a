/*
 * Replaces named SDK functions with host handlers. Static registration objects fill a map by name;
 * once a module is loaded, hleInstall copies the matching handlers into its hook slots and flags
 * the entries of those functions. Host code can still reach translated code through callOriginal
 * or callGuest, which run on the context they are given.
 */
#include "runtime/core/hle.h"

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace rt {

namespace {

// Function-local statics: registration objects of any unit run before main in any order.
std::map<std::string, HleFn>& registry() {
    static std::map<std::string, HleFn> handlers;
    return handlers;
}

const std::unordered_map<std::string, u32>& sdkNames() {
    // Built once, on the first call, so g_game must already be set by then; later changes to the
    // name table are not seen.
    static const std::unordered_map<std::string, u32> names = [] {
        std::unordered_map<std::string, u32> m;
        for (u32 i = 0; i < g_game->dolNameCount; ++i)
            if (const char* name = g_game->dolNames[i].name) m.emplace(name, g_game->dolNames[i].addr);  // first row wins
        return m;
    }();
    return names;
}

}  // namespace

// Registering a name again replaces its earlier handler.
void hleRegister(const char* name, HleFn fn) { registry()[name] = fn; }

const std::map<std::string, HleFn>& hleRegistry() { return registry(); }

HleFn hleLookup(const char* name) {
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

void hleMissing(const char* name, u32 addr, Ctx& c) {
    fatal("no host implementation of %s (%08X), lr=%08X", name, addr, c.lr);
}

void hleInstall() {
    u32 installed = 0;
    for (u32 i = 0; i < g_game->hookCount; ++i) {
        const char* name = g_game->hookTable[i].name;
        if (!name) continue;
        // A name without a handler stores null here, and its entry flag is left alone. Otherwise
        // the pointer goes in before the flag that guest entries test.
        g_game->hooks[i] = hleLookup(name);
        if (!g_game->hooks[i]) continue;
        ++installed;
        if (const s64 slot = slotOf(0, g_game->hookTable[i].addr); slot >= 0)
            setEntryFlags(static_cast<u32>(slot), kEntryHook, true);
    }
    const auto& names = sdkNames();
    for (const auto& [name, fn] : registry())
        if (!names.count(name)) logPrintf("[hle] warning: %s is registered but not named in this executable\n", name.c_str());
    logPrintf("[hle] %u of %u named functions replaced by host code\n", installed, g_game->hookCount);
}

void callOriginal(Ctx& c, const char* name) {
    for (u32 i = 0; i < g_game->hookCount; ++i) {
        const char* hooked = g_game->hookTable[i].name;
        if (!hooked || std::strcmp(hooked, name) != 0) continue;
        // The original's own entry has no flag test: an override of it runs here.
        const s64 slot = slotOf(0, g_game->hookTable[i].addr);
        if (slot >= 0 && (std::atomic_ref<u8>(g_game->fnEntry[slot]).load() & kEntryOverride))
            return runOverride(c, static_cast<u32>(slot));
        g_game->hookTable[i].orig(c);
        return;
    }
    fatal("callOriginal: %s is not a hooked function", name);
}

u32 sdkAddress(const char* name) {
    const auto& names = sdkNames();
    auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

const char* guestName(u32 addr) {
    if (!g_game) return nullptr;
    // The first row with the address decides, where sdkNames keeps the first row of each name.
    for (u32 i = 0; i < g_game->dolNameCount; ++i)
        if (g_game->dolNames[i].addr == addr) return g_game->dolNames[i].name;
    return nullptr;
}

u32 callGuest(Ctx& c, u32 addr, std::initializer_list<u32> args) {
    u32 reg = 3;
    for (u32 v : args) {
        // Arguments past r31 are dropped, so at most 29 are passed.
        if (reg > 31) break;
        c.r[reg++] = v;
    }
    // Only lr is put back after the call; the argument registers and whatever else the callee
    // changes stay changed.
    u32 savedLr = c.lr;
    c.call(addr);
    c.lr = savedLr;
    return c.r[3];
}

}  // namespace rt
