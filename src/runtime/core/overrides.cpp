#include "runtime/core/overrides.h"

#include <cstring>

#include "modules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"

namespace rt {

std::atomic<u32> g_hleNext{kHleArenaStart};

u32 hleAlloc(u32 length, u32 alignment) {
    u32 start;
    u32 cursor = g_hleNext.load();
    u64 end;
    do {
        start = (cursor + alignment - 1) & ~(alignment - 1);
        end = static_cast<u64>(start) + length;
        if (start < cursor || end > kHleArenaEnd) fatal("hleAlloc: out of HLE memory (%u bytes)", length);
    } while (!g_hleNext.compare_exchange_weak(cursor, static_cast<u32>(end)));
    std::memset(hostp(start), 0, length);
    return start;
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
        if (!g_relLinked[rel.id & 0xFF].load()) return false;
        const FuncEntry& f = rel.funcs[slot - rel.slotBase];
        const u32* base = g_relBasePtr[rel.id & 0xFF];
        addr = base[f.addr >> 24] + (f.addr & 0xFFFFFF);
        body = base[f.body >> 24] + (f.body & 0xFFFFFF);
        end = base[f.body >> 24] + (f.end & 0xFFFFFF);
        return true;
    }
    return false;
}

void runOverride(Ctx&, u32 slot) {
    u32 addr, body, end;
    if (!slotFunction(slot, addr, body, end)) fatal("override slot %u: no such function loaded", slot);
    // Nothing sets an override flag yet: host overrides and the interpreter that would run
    // the function come with the code-patch machinery.
    fatal("override slot %u (%08X): no host override or interpreter to run it", slot, addr);
}

}  // namespace rt
