#include "runtime/core/game.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"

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

static bool refuse(const char* text, bool headless) {
    std::fprintf(stderr, "%s\n", text);
    if (!headless) platform::showMessageBox(kMessageBoxTitle, text);
    return false;
}

bool acceptGameModule(GameModule* m) {
    if (!m || m->abi != kGameAbi) return false;
    *m->irqPending = *g_irqPendingPtr;
    *m->traceOn = *g_traceOnPtr;
    g_irqPendingPtr = m->irqPending;
    g_traceOnPtr = m->traceOn;
    g_relBasePtr = m->relBase;
    g_game = m;
    return true;
}

bool loadGameModule(bool headless) {
    std::string exe = platform::executablePath();
    size_t slash = exe.find_last_of("\\/");
    std::string path = (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + kModuleFile;
    void* lib = platform::loadLibrary(path);
    if (!lib) return refuse(kNotSetUpText, headless);
    // The module stays loaded even when refused.
    auto entry = reinterpret_cast<GameModule* (*)()>(platform::findSymbol(lib, kModuleEntry));
    if (!entry || !acceptGameModule(entry())) return refuse(kOtherVersionText, headless);
    return true;
}

void setModuleMem() {
    if (g_game) *g_game->mem = g_mem;
}

}  // namespace rt
