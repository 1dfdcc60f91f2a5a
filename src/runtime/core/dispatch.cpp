#include "runtime/core/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "modules.h"
#include "platform/platform.h"
#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/gx/calls.h"
#include "runtime/patches/game_fixes.h"

namespace rt {

std::atomic<bool> g_relLinked[256];
std::atomic<u64> g_relLinkFrame[256];
void (*g_relLinkObserver)(u32 id, bool linked) = nullptr;
std::atomic<bool> g_stopRequested{false};

namespace {

// Address bits 2 to 24 pick a slot: the cached, uncached and physical forms of an address,
// and addresses 32 MiB apart, share it. One flat table, so a call looks its function up with a
// single load: 64 MiB of address space, of which the system backs only the pages that hold
// functions (the rest stays untouched zeros).
constexpr u32 kSlots = 1u << 23;

std::atomic<GuestFn> s_slots[kSlots];

u32 slotIndex(u32 a) { return (a >> 2) & (kSlots - 1); }

const RelModuleCode* relModule(u32 id) {
    for (u32 i = 0; i < g_game->relModuleCount; ++i)
        if (g_game->relModules[i].id == id) return &g_game->relModules[i];
    return nullptr;
}

// Decimal value of an environment switch; false when it is not set.
bool envNumber(const char* name, long& value) {
    const char* text = platform::getEnv(name);
    if (!text) return false;
    value = std::strtol(text, nullptr, 10);
    return true;
}

// The rare ways of a call, out of line: the common call then keeps no frame and ends in a jump
// to the function.
[[noreturn, gnu::cold, gnu::noinline]] void callNowhere(const Ctx& c, u32 addr) {
    if (addr == 0) fatal("call to null (lr=%08X r3=%08X r12=%08X)", c.lr, c.r[3], c.r[12]);
    fatal("call to %08X: no function starts there (lr=%08X)", addr, c.lr);
}

[[gnu::noinline]] void callDrawDispatch(Ctx& c, GuestFn fn, u32 addr) {
    // Left also when the guest thread exits inside the call and unwinds through here.
    struct GxCall {
        GxCall(u32 arg, u32 at) { gxCallEnter(arg, at); }
        ~GxCall() { gxCallLeave(); }
    } gxCall(c.r[3], addr);
    fn(c);
}

}  // namespace

void dispatchSet(u32 addr, GuestFn fn) { s_slots[slotIndex(addr)].store(fn, std::memory_order_release); }

GuestFn dispatchLookup(u32 addr) { return s_slots[slotIndex(addr)].load(std::memory_order_acquire); }

void registerDolFunctions() {
    for (u32 i = 0; i < g_game->dolFuncCount; ++i) dispatchSet(g_game->dolFuncs[i].addr, g_game->dolFuncs[i].fn);
}

void Ctx::call(u32 addr) {
    const GuestFn fn = dispatchLookup(addr);
    if (!fn) [[unlikely]] callNowhere(*this, addr);
    if (addr == rd32(kDrawDispatchPtr)) [[unlikely]] return callDrawDispatch(*this, fn, addr);
    fn(*this);
}

void relLink(u32 id) {
    const RelModuleCode* mod = relModule(id);
    if (!mod) fatal("OSLink: no recompiled code for REL module %u", id);
    const u32* base = g_relBasePtr[id & 0xFF];
    for (u32 i = 0; i < mod->count; ++i) {
        u32 a = mod->funcs[i].addr;
        dispatchSet(base[a >> 24] + (a & 0xFFFFFF), mod->funcs[i].fn);
    }
    std::string sections;
    for (u32 s = 0; s < 20; ++s) {
        if (!base[s]) continue;
        char item[32];
        std::snprintf(item, sizeof item, " %u@%08X", s, base[s]);
        sections += item;
    }
    u64 frame = gxFrameCount();
    logPrintf("[rel] linked module %u (%s): %u functions at frame %llu, sections%s\n", id, mod->file, mod->count,
              static_cast<unsigned long long>(frame), sections.c_str());
    g_relLinkFrame[id & 0xFF].store(frame + 1);
    g_relLinked[id & 0xFF].store(true);
    applyModuleFixes(id);
    if (g_relLinkObserver) g_relLinkObserver(id, true);
}

void relUnlink(u32 id) {
    removeModuleFixes(id);
    if (const RelModuleCode* mod = relModule(id)) logPrintf("[rel] unlinked module %u (%s)\n", id, mod->file);
    g_relLinked[id & 0xFF].store(false);
    if (g_relLinkObserver) g_relLinkObserver(id, false);
    long value;
    if (envNumber("ZPR_STOP_ON_UNLINK", value) && value == static_cast<long>(id)) g_stopRequested.store(true);
    if (envNumber("ZPR_TRACE_AFTER_UNLINK", value)) g_traceBudget.store(static_cast<s32>(value));
}

}  // namespace rt
