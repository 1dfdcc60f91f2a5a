/*
 * Adapts the game's culling limits and some menu coordinates to the extra width in g_wideExtra.
 * Hooks are put over single instructions: one in the main program by gameFixesInit, the others by
 * applyModuleFixes for the given module, until removeModuleFixes takes them out. The menu hooks
 * work out their value each time they are reached, while the two culling floats sit in game memory
 * and are rewritten by gameFixesFrame when the width changes.
 */
#include "runtime/patches/game_fixes.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/log.h"
#include "runtime/frontend/frontend.h"
#include "runtime/patches/cheats.h"

namespace rt {

namespace {

constexpr u32 kMenuModule = 91;
constexpr u32 kCullingHookAddr = 0x801127A0, kCullingExpected = 0x80010024;   // lwz r0, 0x24(r1)
constexpr u32 kCullingLeft = 0x803578C8, kCullingRight = 0x803578CC;

float extra() { return std::max(0.0f, g_wideExtra.load(std::memory_order_relaxed)); }
// Rounded up, so whole-unit edges cover a fractional width: 106.5 gives 107.
s32 extraUnits() { return static_cast<s32>(std::ceil(extra())); }

PatchHook floatHook(float base, float sign) {
    return [base, sign](Ctx& c, u32 pc) {
        const double v = static_cast<float>(base + sign * extra());   // what lfs would load
        c.f[0] = v;
        // On this processor lfs fills both halves of the register pair, so the hook must do so
        // too. Returning pc + 4 skips the replaced load.
        c.ps1[0] = v;
        return pc + 4;
    };
}

PatchHook edgeHook(s32 constant) {
    return [constant](Ctx& c, u32 pc) {
        c.r[4] = static_cast<u32>(adjustedEdge(constant, extraUnits()));
        return pc + 4;
    };
}

// Owned by the game thread (link, unlink and frame end all run there).
struct FixState {
    std::vector<Patch> table;
    // Runs parallel to table: entry i is the hook word for patch i, registered once and used again
    // at each link.
    std::vector<u32> hookWords;
    std::vector<u32> applied[256];
    float baseLeft = 0, baseRight = 0, lastExtra = 0;
    bool cullingActive = false;
};

FixState& fixes() {
    static FixState s = [] {
        FixState f;
        f.table = {
            {kMenuModule, 1, 0xD31C, 0xC0030000, floatHook(-256, -1)},   // lfs f0, 0(r3)
            {kMenuModule, 1, 0xD36C, 0xC0030000, floatHook(896, 1)},     // lfs f0, 0(r3)
            {kMenuModule, 1, 0xF274, 0x38800000, edgeHook(0)},           // li r4, 0
            {kMenuModule, 1, 0xF2A8, 0x3880FEC0, edgeHook(-320)},        // li r4, -320
            {kMenuModule, 1, 0xF2DC, 0x3880FD80, edgeHook(-640)},        // li r4, -640
            {kMenuModule, 1, 0xF310, 0x3880FB00, edgeHook(-1280)},       // li r4, -1280
        };
        for (const Patch& p : f.table) f.hookWords.push_back(addPatchHook(p.hook));
        return f;
    }();
    return s;
}

// Starts from the saved base values, not from what is in memory, so repeated calls do not add up.
void applyWidths(FixState& f) {
    const float e = extra();
    f.lastExtra = e;
    wrf32(kCullingLeft, f.baseLeft + e);
    wrf32(kCullingRight, f.baseRight - e);
}

}  // namespace

// Keeps an edge between b - 1280 and -b. With b = 107, 0 becomes -107, -320 stays and -1280
// becomes -1173; with b = 0 the table's constants are unchanged.
s32 adjustedEdge(s32 c, s32 b) { return c > -b ? -b : std::max(c, b - 1280); }

const std::vector<Patch>& patches() { return fixes().table; }

void applyModuleFixes(u32 id) {
    FixState& f = fixes();
    for (size_t i = 0; i < f.table.size(); ++i) {
        const Patch& p = f.table[i];
        if (p.module != id) continue;
        // Sections move with each load, so the address is worked out from the base current at this
        // call.
        const u32 address = g_relBasePtr[id & 0xFF][p.section & 31] + p.offset;
        const u32 word = rd32(address);
        if (word != p.expected) {
            logPrintf("[fixes] module %u +%X: %08X, not the expected %08X - left alone\n", id, p.offset, word, p.expected);
            continue;
        }
        addCodePatch(address, f.hookWords[i]);
        interpretAt(address);
        f.applied[id & 0xFF].push_back(address);
    }
}

void removeModuleFixes(u32 id) {
    std::vector<u32>& applied = fixes().applied[id & 0xFF];
    for (u32 address : applied) removeCodePatch(address);
    applied.clear();
}

void gameFixesInit() {
    const u32 word = rd32(kCullingHookAddr);
    if (word != kCullingExpected) {
        logPrintf("[fixes] main.dol %08X: %08X, not the expected %08X - culling left at 4:3\n", kCullingHookAddr, word,
                  kCullingExpected);
        return;
    }
    const u32 hook = addPatchHook([](Ctx&, u32) {
        FixState& f = fixes();
        // Takes the floats as they stand when the hook is reached; they must be the game's
        // unwidened values at that point.
        f.baseLeft = flt(rd32(kCullingLeft));
        f.baseRight = flt(rd32(kCullingRight));
        f.cullingActive = true;
        applyWidths(f);
        return kHookRunOriginal;
    });
    addCodePatch(kCullingHookAddr, hook);
    interpretAt(kCullingHookAddr);
}

void gameFixesFrame() {
    runCheats();
    FixState& f = fixes();
    // Before the culling hook has first run the base values are still 0 and must not be written.
    if (f.cullingActive && extra() != f.lastExtra) applyWidths(f);
}

}  // namespace rt
