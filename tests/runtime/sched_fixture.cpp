/*
 * Runs host closures as guest functions and checks that no two host threads count as inside guest
 * code at once. entry() stores a body in the next slot and maps a guest address to that slot's
 * trampoline, which opens a GuestSection around the body. The shared count s_inside rises on entry
 * and drops while released() runs a call that may give the CPU away; a rise from anything but 0 is
 * a violation. loadModule() must come first, as it allocates guest memory and installs the
 * handlers; boot() calls it before setting up the boot thread.
 */
#include "sched_fixture.h"

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "modules.h"
#include "platform/platform.h"
#include "runtime/core/alarm.h"
#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"
#include "runtime/core/stall.h"

namespace sched_fixture {

namespace {

constexpr u32 kEntryBase = 0x80400000;
constexpr size_t kEntries = 64;

// Slots are handed out once and not reused, so a body stays callable until the process ends.
std::array<std::function<void(Ctx&)>, kEntries> s_bodies;
size_t s_entryCount = 0;
std::vector<std::string> s_notes;
std::mutex s_notesMutex;

std::atomic<int> s_inside{0};
std::atomic<int> s_violations{0};
std::atomic<long> s_entries{0};
thread_local bool t_counted = false; // this thread is counted inside

void enterCount() {
    // fetch_add returns the old count: a second thread entering while one is inside gets 1, not 0,
    // and is recorded as a violation.
    if (s_inside.fetch_add(1) != 0) s_violations.fetch_add(1);
    s_entries.fetch_add(1);
    t_counted = true;
}
void leaveCount() {
    t_counted = false;
    s_inside.fetch_sub(1);
}

// A dispatch entry is a plain function without captures, so the slot index is baked in by giving
// each slot its own instantiation.
template <size_t I>
void trampoline(Ctx& c) {
    GuestSection section;
    s_bodies[I](c);
}

template <size_t... I>
constexpr std::array<rt::GuestFn, kEntries> trampolines(std::index_sequence<I...>) {
    return {trampoline<I>...};
}
constexpr auto kTrampolines = trampolines(std::make_index_sequence<kEntries>{});

// The module's host handlers run outside guest code, like the scheduler calls they make.
constexpr size_t kHooks = 16;
std::array<rt::HleFn, kHooks> s_handlers;

template <size_t I>
void handlerOutsideGuest(Ctx& c) {
    released([&c] { s_handlers[I](c); });
}

template <size_t... I>
constexpr std::array<rt::HleFn, kHooks> handlerWrappers(std::index_sequence<I...>) {
    return {handlerOutsideGuest<I>...};
}
constexpr auto kHandlerWrappers = handlerWrappers(std::make_index_sequence<kHooks>{});

}  // namespace

// Only the outermost section counts the thread; a nested one finds t_counted set and leaves the
// count alone.
GuestSection::GuestSection() : entered(!t_counted) {
    if (entered) enterCount();
}

GuestSection::~GuestSection() {
    // When ThreadExit unwinds through released() the thread has already been counted out, and
    // t_counted is false. Leaving again would push s_inside below 0.
    if (entered && t_counted) leaveCount();
}

void released(const std::function<void()>& fn) {
    // In a nested call the thread is already counted out, so neither the leave nor the re-entry
    // happens twice.
    bool wasCounted = t_counted;
    if (wasCounted) leaveCount();
    struct Reenter {
        bool again;
        ~Reenter() {
            // A thread unwinding with ThreadExit no longer holds the CPU.
            if (again && std::uncaught_exceptions() == 0) enterCount();
        }
    } reenter{wasCounted};
    fn();
}

int sectionViolations() { return s_violations.load(); }
long sectionEntries() { return s_entries.load(); }

void loadModule() {
    if (rt::g_game) return;
    void* lib = platform::loadLibrary(SCHED_MODULE);
    if (!lib) rt::fatal("cannot load %s", SCHED_MODULE);
    auto entryFn = reinterpret_cast<rt::GameModule* (*)()>(platform::findSymbol(lib, rt::kModuleEntry));
    if (!entryFn) rt::fatal("no module entry in %s", SCHED_MODULE);
    rt::allocGuestMemory();
    rt::acceptGameModule(entryFn());
    rt::setModuleMem();
    rt::registerDolFunctions();
    rt::hleInstall();
    if (rt::g_game->hookCount > kHooks) rt::fatal("too many hooks in %s", SCHED_MODULE);
    for (u32 i = 0; i < rt::g_game->hookCount; ++i) {
        // The original hook is saved before the wrapper replaces it, because the wrapper calls it
        // through s_handlers. Null hooks stay null.
        if (!(s_handlers[i] = rt::g_game->hooks[i])) continue;
        rt::g_game->hooks[i] = kHandlerWrappers[i];
    }
}

void boot() {
    loadModule();
    rt::g_gameCtx.msr = 0x8000;
    rt::g_gameCtx.r[1] = 0x80300000;
    hle("__OSThreadInit", rt::g_gameCtx);
}

u32 entry(std::function<void(Ctx&)> body) {
    size_t i = s_entryCount++;
    if (i >= kEntries) rt::fatal("too many test entries");
    s_bodies[i] = std::move(body);
    // Entries lie 0x10 apart, so slot 3 gets 0x80400030. The body is stored before the address
    // becomes dispatchable.
    u32 addr = kEntryBase + 0x10 * static_cast<u32>(i);
    rt::dispatchSet(addr, kTrampolines[i]);
    return addr;
}

u32 threadAddr(int i) { return 0x80110000 + 0x400 * static_cast<u32>(i); }
// Stacks grow down from the top: thread 0 starts at 0x80204000. With the size of 0x3000 passed by
// create(), 0x1000 bytes stay free between neighbouring stacks.
u32 stackTop(int i) { return 0x80200000 + 0x4000 * static_cast<u32>(i + 1); }

u32 create(int i, u32 entryAddr, u32 priority, u32 attr, u32 param) {
    // A context of its own keeps the caller's registers unchanged.
    Ctx c;
    c.r[3] = threadAddr(i);
    c.r[4] = entryAddr;
    c.r[5] = param;
    c.r[6] = stackTop(i);
    c.r[7] = 0x3000;
    c.r[8] = priority;
    c.r[9] = attr;
    hle("OSCreateThread", c);
    return c.r[3];
}

void hle(const char* name, Ctx& c) {
    // at() throws for a name that is not registered.
    rt::HleFn fn = rt::hleRegistry().at(name);
    released([&] { fn(c); });
}

u32 os(const char* name, std::initializer_list<u32> args) {
    // Taken once before the call: the handler may switch threads, but the result must come from
    // this thread's own registers. Argument registers not passed keep their old values.
    Ctx& c = *rt::sched::currentCtx();
    u32 reg = 3;
    for (u32 v : args) c.r[reg++] = v;
    hle(name, c);
    return c.r[3];
}

void note(const std::string& text) {
    std::lock_guard lock(s_notesMutex);
    s_notes.push_back(text);
}

std::vector<std::string> notes() {
    std::lock_guard lock(s_notesMutex);
    return s_notes;
}

bool noRuntimeMutexHeld() {
    std::mutex* mutexes[] = {&rt::sched::g_mutex, &rt::sched::g_alarmMutex, &rt::g_logMutex, &rt::g_traceMutex,
                             &rt::g_sampledMutex};
    for (std::mutex* m : mutexes) {
        // The caller must not hold one of these itself, since try_lock on a std::mutex the thread
        // already owns is undefined. The answer is only a snapshot, as each mutex is unlocked
        // again at once.
        if (!m->try_lock()) return false;
        m->unlock();
    }
    return true;
}

}  // namespace sched_fixture
