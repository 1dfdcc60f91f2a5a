#include "runtime/core/game.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/core/function_index.h"

namespace rt {

GameModule* g_game = nullptr;
u8* g_mem = nullptr;

// The runtime's own words, used until a module is loaded so start-up options can set them.
static volatile u32 s_irqPending = 0;
static bool s_traceOn = false;
static u32 s_relBase[256][32] = {};
static GxPipe s_gxPipe = {};

volatile u32* g_irqPendingPtr = &s_irqPending;
bool* g_traceOnPtr = &s_traceOn;
u32 (*g_relBasePtr)[32] = s_relBase;
GxPipe* g_gxPipePtr = &s_gxPipe;

std::string notSetUpText() {
    return std::string("The game has not been set up on this computer yet. Start ") + platform::kLauncherProgram +
           ": on its first run it builds the game from your disc.";
}

std::string otherVersionText() {
    return std::string("The game was set up by another version of this program. Start ") + platform::kLauncherProgram +
           " to set it up again.";
}

static bool refuse(const std::string& text, bool headless) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!headless) platform::showMessageBox(kMessageBoxTitle, text.c_str());
    return false;
}

namespace {

// A table may be missing only when it is empty.
bool tableOk(const void* table, u64 count) { return table || count == 0; }

// Every field the runtime reads: the module-owned words, each table its count says is there,
// and override slots that all lie in the flag table.
bool recordComplete(const GameModule& m) {
    if (!m.mem || !m.irqPending || !m.traceOn || !m.relBase || !m.gxPipe) return false;
    if (!tableOk(m.dolFuncs, m.dolFuncCount) || !tableOk(m.dolNames, m.dolNameCount) ||
        !tableOk(m.hookTable, m.hookCount) || !tableOk(m.hooks, m.hookCount) ||
        !tableOk(m.relModules, m.relModuleCount) || !tableOk(m.fnEntry, m.fnSlotCount) ||
        !tableOk(m.patchPoints, m.patchPointCount) || !tableOk(m.patchPointAddrs, m.patchPointCount))
        return false;
    if (m.dolFuncCount > m.fnSlotCount) return false;
    for (u32 i = 0; i < m.relModuleCount; ++i) {
        const RelModuleCode& r = m.relModules[i];
        if (!r.file || !tableOk(r.funcs, r.count) || u64(r.slotBase) + r.count > m.fnSlotCount) return false;
    }
    return true;
}

}  // namespace

bool acceptGameModule(GameModule* m) {
    if (!m || m->abi != kGameAbi || !recordComplete(*m)) return false;
    *m->irqPending = *g_irqPendingPtr;
    *m->traceOn = *g_traceOnPtr;
    *m->gxPipe = *g_gxPipePtr;   // with the bytes stores appended so far
    g_irqPendingPtr = m->irqPending;
    g_traceOnPtr = m->traceOn;
    g_relBasePtr = m->relBase;
    g_gxPipePtr = m->gxPipe;
    g_game = m;
    indexGameFunctions();
    setTraceOn(*g_traceOnPtr);
    return true;
}

void setTraceOn(bool on) {
    *g_traceOnPtr = on;
    if (!g_game) return;
    for (u32 slot = 0; slot < g_game->dolFuncCount; ++slot) setEntryFlags(slot, kEntryTrace, on);
}

void setEntryFlags(u32 slot, u8 flags, bool on) {
    std::atomic_ref<u8> entry(g_game->fnEntry[slot]);
    if (on) entry.fetch_or(flags);
    else entry.fetch_and(static_cast<u8>(~flags));
}

bool loadGameModule(bool headless) {
    std::string exe = platform::executablePath();
    size_t slash = exe.find_last_of("\\/");
    std::string path = (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + kModuleFile;
    void* lib = platform::loadLibrary(path);
    if (!lib) return refuse(notSetUpText(), headless);
    // The module stays loaded even when refused.
    auto entry = reinterpret_cast<GameModule* (*)()>(platform::findFunction(lib, kModuleEntry));
    if (!entry || !acceptGameModule(entry())) return refuse(otherVersionText(), headless);
    return true;
}

void setModuleMem() {
    if (g_game) *g_game->mem = g_mem;
}

}  // namespace rt
