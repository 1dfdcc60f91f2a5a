#include "runtime/core/game.h"

namespace rt {

GameModule* g_game = nullptr;
u8* g_mem = nullptr;

// The runtime's own words, used until a module is loaded so start-up options can set them.
static volatile u32 s_irqPending = 0;
static bool s_traceOn = false;
static u32 s_relBase[256][32] = {};

volatile u32* g_irqPendingPtr = &s_irqPending;
bool* g_traceOnPtr = &s_traceOn;
u32 (*g_relBasePtr)[32] = s_relBase;

const char* guestName(u32 addr) {
    if (!g_game) return nullptr;
    for (u32 i = 0; i < g_game->dolNameCount; ++i)
        if (g_game->dolNames[i].addr == addr) return g_game->dolNames[i].name;
    return nullptr;
}

}  // namespace rt
