// Guest threads, their TEBs and stacks, and thread-local storage. A mod thread runs on a host
// thread of its own; the per-host-thread context tells every handler whose thread it serves.
#include "modhost/x86/threads.h"

#include <algorithm>
#include <bit>
#include <set>
#include <cstdio>
#include <system_error>
#include <thread>

#include "modhost/x86/host.h"
#include "modhost/x86/threads_internal.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

// One per host thread. The defaults describe a host thread that never ran threadMain: a null cpu
// means it acts as the main guest thread, and a zero teb makes currentTeb fall back to the head of
// g_tebs.
struct Context {
    Cpu* cpu = nullptr;
    XThread* thread = nullptr;
    u32 threadId = kMainThreadId;
    u32 teb = 0;
};
thread_local Context t_context;

struct TlsTemplate {
    u32 start, end, zeroFill, index;
};

// kLastTeb is the highest start that still leaves a whole TEB before kTebsEnd.
constexpr u32 kStackGap = 0x10000, kSmallestStack = 0x40000, kLastTeb = kTebsEnd - kTebSize;
constexpr u32 kTlsSlots = 64, kTlsSlotsAt = 0xE10, kTlsBlocksAt = 0x1800;

// Thread memory and ids; touched under the guest lock only.
u32 g_stackCursor = kStacksStart;
u32 g_tebCursor = kTebsStart;
// The id given last, not the next one: createThread adds 4 before use, so the first mod thread
// gets kMainThreadId + 4.
u32 g_nextThreadId = kMainThreadId;
std::vector<u32> g_tebs;
std::set<std::string> g_stoppedMods;
// A template's position here is its TLS index, so entries are never removed or reordered.
std::vector<TlsTemplate> g_tlsTemplates;
u64 g_tlsSlotBits = 0;

// A copy of the template's bytes and its zero fill, its address in the TEB's block table.
void giveTlsBlock(u32 teb, const TlsTemplate& t) {
    Host& h = host();
    const u32 bytes = t.end - t.start;
    // The 16 spare bytes keep the request above zero even for an empty template. When no memory is
    // to be had, the table entry becomes 0.
    const u32 block = h.alloc(bytes + t.zeroFill + 16);
    if (block) {
        for (u32 k = 0; k < bytes; ++k) h.memory.wr8(block + k, h.memory.rd8(t.start + k));
        for (u32 k = 0; k < t.zeroFill; ++k) h.memory.wr8(block + bytes + k, 0);
    }
    h.memory.wr32(teb + kTlsBlocksAt + 4 * t.index, block);
}

// The main TEB (written with the host) heads the list before any other TEB, TLS block or slot
// is made.
void listMainTeb() {
    if (g_tebs.empty()) g_tebs.push_back(host().cpu.fsBase);
}

// Takes the next TEB from a cursor that never moves back, or returns 0 once the area is used up.
// Templates registered earlier get their blocks here; registerTls serves the TEBs that already
// exist, so each pair is covered once.
u32 newTeb(u32 stackTop, u32 stackBase, u32 id) {
    if (g_tebCursor > kLastTeb) return 0;
    const u32 teb = g_tebCursor;
    g_tebCursor += kTebSize;
    host().memory.map(teb, kTebSize);
    host().writeTeb(teb, stackTop, stackBase, id);
    g_tebs.push_back(teb);
    for (const TlsTemplate& t : g_tlsTemplates) giveTlsBlock(teb, t);
    return teb;
}

void threadMain(std::shared_ptr<XThread> t) {
    t_context = {&t->cpu, t.get(), t->id, t->teb};
    lockGuest();
    // A thread made suspended parks here, with the lock let go, until resumeThread clears the flag
    // and notifies.
    waitGuest([&t] { return !t->suspended; }, kInfinite);
    try {
        // Inside the try, so that a mod stopped before this thread got going ends it through the
        // handler below, before any guest code runs.
        endIfModStopped();
        host().tlsThreadAttach(t->cpu);
        t->exitCode = t->cpu.call(t->start, {t->param});
    } catch (const ThreadExit& e) {
        // ThreadExit is itself a ModFault, so it must be caught ahead of the general handler, or
        // its code would be lost and the exit logged as a fault.
        t->exitCode = e.code;
    } catch (const std::exception& e) {   // ModFault, and what a handler let escape
        rt::logPrintf("[modhost] a mod thread (%X) stopped: %s\n", t->id, e.what());
    }
    // Set after exitCode and before the notify, so a woken waiter finds the thread signalled with
    // its final code.
    t->finished = true;
    notifyGuest();
    unlockGuest();
}

std::string exitText(u32 code) {
    char text[64];
    std::snprintf(text, sizeof text, "ExitThread(%u) outside a mod thread", code);
    return text;
}

}  // namespace

ThreadExit::ThreadExit(u32 c) : ModFault(exitText(c)), code(c) {}

bool actsAsMainThread() { return t_context.cpu == nullptr; }

Cpu& currentCpu() {
    if (t_context.cpu) return *t_context.cpu;
    if (mainCpuParkedElsewhere())
        throw ModFault("the main guest thread waits on another host thread; its processor is in use");
    return host().cpu;
}

u32 currentThreadId() { return t_context.threadId; }

u32 currentTeb() {
    if (t_context.teb) return t_context.teb;
    return g_tebs.empty() ? 0 : g_tebs.front();
}

const std::vector<u32>& guestTebs() { return g_tebs; }

void ensureMainTeb() {
    if (!g_tebs.empty()) return;
    listMainTeb();
    t_context.teb = g_tebs.front();
}

u32 createThread(u32 start, u32 param, u32 stackSize, bool suspended, u32* threadId) {
    Host& h = host();
    listMainTeb();
    // Rounds up to 64 KiB with a floor of 256 KiB: 0x50001 gives 0x60000, 0x1000 gives 0x40000. In
    // 64 bits 0xFFFFFFFF becomes 0x100000000 and fails the range check instead of wrapping to 0.
    const u64 size = std::max<u64>(kSmallestStack, (u64{stackSize} + 0xFFFF) & ~u64{0xFFFF});
    const u32 base = g_stackCursor;
    if (base + size > kStacksEnd) return 0;
    const u32 top = static_cast<u32>(base + size);
    g_stackCursor = top + kStackGap;
    h.memory.map(base, top - base);

    auto t = std::make_shared<XThread>(h.memory);
    t->id = g_nextThreadId += 4;
    t->teb = newTeb(top, base, t->id);
    if (!t->teb) return 0;
    t->cpu.fsBase = t->teb;
    t->cpu.esp = top - 16;
    t->start = start;
    t->param = param;
    t->suspended = suspended;
    t->mod = h.modName;
    const u32 handle = newHandle(std::make_shared<ThreadObject>(t));
    if (!handle) return 0;
    if (threadId) *threadId = t->id;
    rt::logPrintf("[modhost] %s starts a thread (%X) at %08X\n", h.modName.c_str(), t->id, start);
    try {
        // The detached host thread holds its own reference to the XThread, so closing the handle
        // does not free a running thread's processor.
        std::thread(threadMain, t).detach();
    } catch (const std::system_error&) {
        closeHandle(handle);
        rt::logPrintf("[modhost] %s: the thread (%X) could not be started\n", h.modName.c_str(), t->id);
        return 0;
    }
    return handle;
}

std::shared_ptr<ThreadObject> threadObjectOf(u32 handle) { return std::dynamic_pointer_cast<ThreadObject>(findHandle(handle)); }

void resumeThread(u32 handle) {
    if (const auto object = threadObjectOf(handle)) {
        // A plain flag, not a count: one resume is enough, and repeating it does no harm.
        object->thread->suspended = false;
        notifyGuest();
    }
}

bool threadExitCode(u32 handle, u32& code) {
    const auto object = threadObjectOf(handle);
    if (!object) return true;
    // A thread may itself exit with 259, so only the returned flag tells finished from running.
    code = object->thread->finished ? object->thread->exitCode : kStillActive;
    return object->thread->finished;
}

void exitThread(u32 code) { throw ThreadExit(code); }

void stopThreadsOf(const std::string& mod) { g_stoppedMods.insert(mod); }

void endIfModStopped() {
    // Threads acting as the main guest thread have no XThread and pass through.
    if (t_context.thread && !g_stoppedMods.empty() && g_stoppedMods.contains(t_context.thread->mod))
        throw ModFault("its mod " + t_context.thread->mod + " is not applied");
}

void registerTls(u32 start, u32 end, u32 zeroFill, u32 indexAddress) {
    listMainTeb();
    const TlsTemplate t{start, end, zeroFill, static_cast<u32>(g_tlsTemplates.size())};
    g_tlsTemplates.push_back(t);
    host().memory.wr32(indexAddress, t.index);
    for (const u32 teb : g_tebs) giveTlsBlock(teb, t);
}

u32 tlsAlloc() {
    if (g_tlsSlotBits == ~u64{0}) return 0xFFFFFFFF;
    listMainTeb();
    // The lowest free slot: with bits 1011 taken, two trailing ones give slot 2. The full case
    // must be ruled out first, since it would give 64 and an undefined shift.
    const u32 slot = static_cast<u32>(std::countr_one(g_tlsSlotBits));
    g_tlsSlotBits |= u64{1} << slot;
    // Clears the slot in every TEB, since tlsFree leaves old values behind for the next owner to
    // see.
    for (const u32 teb : g_tebs) host().memory.wr32(teb + kTlsSlotsAt + 4 * slot, 0);
    return slot;
}

void tlsFree(u32 slot) {
    if (slot < kTlsSlots) g_tlsSlotBits &= ~(u64{1} << slot);
}

u32 tlsGetValue(u32 slot) { return slot < kTlsSlots ? host().memory.rd32(currentTeb() + kTlsSlotsAt + 4 * slot) : 0; }

void tlsSetValue(u32 slot, u32 value) {
    if (slot < kTlsSlots) host().memory.wr32(currentTeb() + kTlsSlotsAt + 4 * slot, value);
}

}  // namespace mh
