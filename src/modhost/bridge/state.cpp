// The bridge's process-wide containers, made before main in this order and destroyed at exit
// in the reverse order.
#include "modhost/bridge/entries.h"
#include "modhost/bridge/pcmap.h"
#include "modhost/bridge/pending.h"
#include "modhost/bridge/pointers.h"
#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "platform/platform.h"

namespace mh {

PcMap g_pcMap;
std::set<u32> g_watchedEntries;
std::map<u32, u32> g_trampolineByPc;
std::unordered_map<u32, const FuncMap*> g_funcsByGameCube;
std::unordered_map<u32, u32> g_lastGameCubeOf;
std::map<u32, TranslatedInsn> g_translatedInsns;

const FuncMap kDefaultSignature = [] {
    FuncMap f;
    f.argsKnown = false;
    return f;
}();

// Each host thread's runs, made on its first run.
std::vector<RunFrame>& runFrames() {
    thread_local auto* const frames = platform::newThreadOwned<std::vector<RunFrame>>();
    return *frames;
}
std::vector<rt::Ctx*>& runContexts() {
    thread_local auto* const contexts = platform::newThreadOwned<std::vector<rt::Ctx*>>();
    return *contexts;
}
std::vector<u32>& runSites() {
    thread_local auto* const sites = platform::newThreadOwned<std::vector<u32>>();
    return *sites;
}

std::array<Trampoline, kTrampolineCount> g_trampolines;
std::atomic<u32> g_trampolineBase{0};
std::atomic<u32> g_trampolineCount{0};
bool g_funcsByGameCubeBuilt = false;

}  // namespace mh
