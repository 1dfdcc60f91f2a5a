/*
 * Builds a fake game module whose guest functions and hooked originals do little more than log
 * their name with r3 and r4, so a test can check what a device handler passed on. The first
 * install call allocates guest memory, hands the module record to the runtime and registers its
 * functions, and later calls only empty the log. A test therefore installs first, then runs a
 * handler by name or drains the queued interrupts, and compares the log. The module, guest memory
 * and recorder slots last for the whole process.
 */
#include "hw_fixture.h"

#include <mutex>

#include "modules.h"
#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/sched.h"

namespace hw_fixture {

std::vector<std::string> g_calls;

namespace {

using namespace rt;

void record(const char* name, Ctx& c) {
    g_calls.push_back(std::string(name) + " " + std::to_string(c.r[3]) + " " + std::to_string(c.r[4]));
}
void setHandler(Ctx& c) { record("__OSSetInterruptHandler", c); }
void aidHandler(Ctx& c) { record("__AIDHandler", c); }
void aisHandler(Ctx& c) { record("__AISHandler", c); }
void viInitOrig(Ctx& c) { record("VIInit_orig", c); }
void aiStartOrig(Ctx& c) { record("AIStartDMA_orig", c); }
void viFrameBufferOrig(Ctx& c) { record("VISetNextFrameBuffer_orig", c); }
// Finds every path but "missing.bin", as entry 7.
void convertPathOrig(Ctx& c) {
    const std::string path = reinterpret_cast<const char*>(hostp(c.r[3]));
    g_calls.push_back("DVDConvertPathToEntrynum_orig " + path);
    c.r[3] = path == "missing.bin" ? 0xFFFFFFFF : 7;
}

const FuncEntry kDolFuncs[] = {
    {kOSSetInterruptHandler, setHandler, kOSSetInterruptHandler, kOSSetInterruptHandler + 0x20},
    {kAIDHandler, aidHandler, kAIDHandler, kAIDHandler + 0x20},
    {kAISHandler, aisHandler, kAISHandler, kAISHandler + 0x20},
};
const NameEntry kAllNames[] = {
    {kOSSetInterruptHandler, "__OSSetInterruptHandler"}, {kAIDHandler, "__AIDHandler"}, {kAISHandler, "__AISHandler"},
    {0x80003160, "VIInit"}, {0x80003180, "AIStartDMA"},
};
const NameEntry kNoAudioNames[] = {{0x80003160, "VIInit"}, {0x80003180, "AIStartDMA"}};
const HookEntry kHookTable[] = {{"VIInit", 0x80003160, viInitOrig},
                                {"AIStartDMA", 0x80003180, aiStartOrig},
                                {"VISetNextFrameBuffer", 0x800031A0, viFrameBufferOrig},
                                {"DVDConvertPathToEntrynum", 0x800031C0, convertPathOrig}};
HleFn g_hooks[4];
u8 g_fnEntry[3];
PatchFn g_patchPoints[1];
u8* s_mem = nullptr;
volatile u32 s_irqPending = 0;
bool s_traceOn = false;
u32 s_relBase[256][32];
GxPipe s_gxPipe;

// The counts are written by hand and must follow the tables: 3 functions, 5 names, 4 hooks.
// g_hooks needs one slot per row of kHookTable.
GameModule s_module = {kGameAbi, kDolFuncs, 3, kAllNames, 5, kHookTable, 4, g_hooks, nullptr, 0, 3,
                       g_fnEntry, g_patchPoints, nullptr, 0, &s_mem, &s_irqPending, &s_traceOn, s_relBase, &s_gxPipe};

// The names count only while g_game is null: after install(), a call to installWithoutAudioNames()
// in the same process keeps the full name table.
void installRecord(const NameEntry* names, u32 count) {
    if (!g_game) {
        s_module.dolNames = names;
        s_module.dolNameCount = count;
        allocGuestMemory();
        acceptGameModule(&s_module);
        setModuleMem();
        registerDolFunctions();
    }
    g_calls.clear();
}

constexpr u32 kRecorderBase = 0x80400000;
std::vector<std::string> s_tags;

// A GuestFn is a plain function pointer and cannot carry a tag, so each index gets its own
// instance, which looks up its tag when called.
template <int I>
void recorderFn(Ctx& c) {
    record(s_tags[I].c_str(), c);
}
constexpr GuestFn kRecorders[] = {recorderFn<0>, recorderFn<1>, recorderFn<2>, recorderFn<3>};

}  // namespace

void install() { installRecord(kAllNames, 5); }
void installWithoutAudioNames() { installRecord(kNoAudioNames, 2); }

void hle(const char* name, Ctx& c) { hleRegistry().at(name)(c); }

void runInterrupts() {
    std::unique_lock lock(sched::g_mutex);
    sched::runInterrupts(lock);
}

// Slots are never given back, so a process gets four recorders and a fifth request is fatal.
// Entries lie 0x10 apart: the third is 0x80400020.
u32 recorder(const char* tag) {
    const size_t i = s_tags.size();
    if (i >= std::size(kRecorders)) fatal("too many recorders");
    s_tags.emplace_back(tag);
    u32 addr = kRecorderBase + 0x10 * static_cast<u32>(i);
    dispatchSet(addr, kRecorders[i]);
    return addr;
}

}  // namespace hw_fixture
