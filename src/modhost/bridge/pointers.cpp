#include "modhost/bridge/pointers.h"

#include "modhost/bridge/trampolines.h"
#include "modhost/x86/host.h"

namespace mh {

const FuncMap* funcAtGameCube(u32 gameCubeAddress) {
    if (!g_funcsByGameCubeBuilt) {
        g_funcsByGameCube.clear();
        for (const auto& [pc, f] : g_pcMap.funcs)
            for (const GameCubePlace& place : f.places)
                if (const u32 a = resolvePlace(place)) g_funcsByGameCube.try_emplace(a, &f);
        g_funcsByGameCubeBuilt = true;
    }
    const auto it = g_funcsByGameCube.find(gameCubeAddress);
    return it == g_funcsByGameCube.end() ? nullptr : it->second;
}

// The copy the game handed to mod code last, while it is still this function's; else the
// first place that resolves.
u32 FuncMap::gameCubeAddress() const {
    if (const auto last = g_lastGameCubeOf.find(pc); last != g_lastGameCubeOf.end())
        if (funcAtGameCube(last->second) == this) return last->second;
    return firstPlaceAddress();
}

// A mod function (a pointer into a mod DLL's code) goes to the game as its trampoline.
u32 Host::toGameCube(u32 pcPointer) {
    if (!inPcImage(pcPointer)) {
        if (pcPointer < 0x10000 || inGameCube(pcPointer) || !inModule(pcPointer)) return pcPointer;
        const u32 t = trampolineFor(pcPointer, nullptr);
        return t ? t : pcPointer;
    }
    if (const FuncMap* f = g_pcMap.funcAt(pcPointer)) {
        const u32 g = f->gameCubeAddress();
        return g ? g : pcPointer;
    }
    if (const DataMap* d = g_pcMap.dataAt(pcPointer)) {
        const u32 a = resolvePlace(d->place);
        return a ? pcPointer - d->pc + a : pcPointer;
    }
    return pcPointer;
}

u32 Host::toPc(u32 gameCubePointer) {
    if (!inGameCube(gameCubePointer)) return gameCubePointer;
    if (const Trampoline* t = trampolineAt(gameCubePointer)) return t->pcAddress;
    const FuncMap* f = funcAtGameCube(gameCubePointer);
    if (!f) return gameCubePointer;
    g_lastGameCubeOf[f->pc] = gameCubePointer;
    return f->pc;
}

}  // namespace mh
