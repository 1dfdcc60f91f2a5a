#include "runtime_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ctx.h"
#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace {

std::mutex g_linesMutex;

// Page-aligned with a guard tail, as the runtime allocates it.
rt::u8* makeGameMemory() {
    return static_cast<rt::u8*>(platform::allocPages(rt::kHostMemSize + 4096));
}

}  // namespace

namespace rt {

u8* g_mem = makeGameMemory();

// The REL tables and the hardware registers the bridge reaches: no module is ever linked
// here, and no test of these suites loads a PC map, so the game's memory is never touched
// through them.
std::atomic<bool> g_relLinked[256];
void (*g_relLinkObserver)(u32, bool) = nullptr;
static u32 s_relBase[256][32];
u32 (*g_relBasePtr)[32] = s_relBase;
static GxPipe s_gxPipe;
GxPipe* g_gxPipePtr = &s_gxPipe;
u32 mmio_rd(u32, u32) { return 0; }
void mmio_wr(u32, u32, u32) {}

// Game code the bridge calls: none exists here, and without a PC map no mod code reaches it.
void dispatchSet(u32, GuestFn) {}
GuestFn dispatchLookup(u32) { return nullptr; }
u32 hleAlloc(u32, u32) { fatal("hleAlloc: no host arena in the mod host's tests"); }
bool setOverride(u32, u32, OverrideFn) { return false; }
void removeOverride(u32, u32) {}
void interpOriginal(Ctx&, u32 addr) { fatal("interpOriginal: no function at %08X", addr); }
void Ctx::call(u32 addr) { fatal("call to %08X: no function starts there (lr=%08X)", addr, lr); }
// No code is patched: every place lies in no function.
void addCodePatch(u32, u32) {}
void removeCodePatch(u32) {}
bool codePatchAt(u32, u32&) { return false; }
u32 addPatchHook(PatchHook) { return kPatchHookWord; }
u32 interpretAt(u32) { return 0; }
u32 interpStep(Ctx&, u32 pc, u32) { fatal("interpStep at %08X outside an interpreted function", pc); }
void fatal(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::abort();
}

void logPrintf(const char* fmt, ...) {
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::lock_guard lock(g_linesMutex);
    modhost_test::loggedLines().push_back(text);
}

}  // namespace rt

namespace modhost_test {

// Never destroyed: a detached mod thread may still log while the process ends.
std::vector<std::string>& loggedLines() {
    static auto* const lines = new std::vector<std::string>;
    return *lines;
}

int countLogged(const std::string& text) {
    int n = 0;
    for (const std::string& line : loggedLines()) n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace modhost_test
