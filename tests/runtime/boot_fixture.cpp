/*
 * Builds a small game module by hand whose guest functions only write to g_calls, so a test can
 * tell from the log what dispatch, a hook or an override really ran. The module record points at
 * the function, name, hook and REL tables and at the module-owned words defined here. The first
 * install() allocates guest memory and hands that record to the runtime; later calls only reset
 * the log, the hooks and the entry flags. Tests therefore call it before hleInstall() or
 * setOverride(), whose results it wipes.
 */
#include "boot_fixture.h"

#include <cstring>

#include "runtime/core/boot.h"
#include "runtime/core/game.h"
#include "runtime/gx/calls.h"

namespace boot_fixture {

std::vector<std::string> g_calls;

namespace {

using namespace rt;

void fnA(Ctx& c) { g_calls.push_back("A r3=" + std::to_string(c.r[3]) + " r4=" + std::to_string(c.r[4])), c.r[3] = 0xA; }
void fnB(Ctx&) {
    const GxCallTag* tag = gxCurrentCallTag();
    g_calls.push_back(tag ? "B tag " + std::to_string(tag->r3) + " " + std::to_string(tag->occurrence) : "B");
}
// Adds 1 so that a hook's own arithmetic shows whether the original ran before it.
void hookedOrig(Ctx& c) { g_calls.push_back("HookedFn_orig"), c.r[3] += 1; }
void unnamedOrig(Ctx&) { g_calls.push_back("unnamed_orig"); }
void relOne(Ctx&) { g_calls.push_back("rel one"); }
void relTwo(Ctx&) { g_calls.push_back("rel two"); }
void relSeven(Ctx&) { g_calls.push_back("rel seven"); }

const FuncEntry kDolFuncs[] = {
    {0x80003100, fnA, 0x80003100, 0x80003120},
    {0x80003120, fnB, 0x80003120, 0x80003140},
    {0x80003140, hookedOrig, 0x80003140, 0x80003160},
};
const NameEntry kDolNames[] = {
    {0x80003100, "FuncA"}, {0x80003120, "FuncB"}, {0x80003140, "HookedFn"},
    {0x80003160, "FuncA"},   // a second row of a name: the first wins
    {0x80003180, nullptr},   // rows without a name are skipped
    {0x800031A0, "OSReport"},
};
const HookEntry kHookTable[] = {
    {"HookedFn", 0x80003140, hookedOrig},
    {nullptr, 0x80003160, unnamedOrig},
    {"OSReport", 0x800031A0, unnamedOrig},
    {"NoHandler", 0x800031C0, unnamedOrig},
};
HleFn g_hooks[4];
const FuncEntry kRelFive[] = {
    {1u << 24 | 0x10, relOne, 1u << 24 | 0x10, 1u << 24 | 0x40},
    {2u << 24 | 0x20, relTwo, 2u << 24 | 0x20, 2u << 24 | 0x60},
};
const FuncEntry kRelSeven[] = {{1u << 24 | 0x0, relSeven, 1u << 24 | 0x0, 1u << 24 | 0x20}};
// The last number of a row is the module's first slot: main.dol takes slots 0 to 2, module 5 takes
// 3 and 4, module 7 takes 5, six in all.
const RelModuleCode kRelModules[] = {{5, "five.rel", kRelFive, 2, 3}, {7, "seven.rel", kRelSeven, 1, 5}};
u8 g_fnEntry[6];
PatchFn g_patchPoints[1];

// The module-owned words.
u8* s_mem = nullptr;
volatile u32 s_irqPending = 0;
bool s_traceOn = false;
u32 s_relBase[256][32];
GxPipe s_gxPipe;

GameModule s_module = {kGameAbi, kDolFuncs, 3, kDolNames, 6, kHookTable, 4, g_hooks, kRelModules, 2, 6,
                       g_fnEntry, g_patchPoints, nullptr, 0, &s_mem, &s_irqPending, &s_traceOn, s_relBase, &s_gxPipe};

}  // namespace

void install() {
    if (!rt::g_game) {
        rt::allocGuestMemory();
        rt::acceptGameModule(&s_module);
        rt::setModuleMem();
    }
    g_calls.clear();
    std::memset(g_hooks, 0, sizeof g_hooks);
    std::memset(g_fnEntry, 0, sizeof g_fnEntry);
}

}  // namespace boot_fixture
