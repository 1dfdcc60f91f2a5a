#include "runtime/core/irq.h"

#include "runtime/core/overrides.h"
#include "runtime/core/sched.h"

namespace rt {

Ctx g_irqCtx;

void raiseInterrupt(u32 n, void (*hostFn)()) {
    sched::queueInterrupt([n, hostFn](Ctx& c) {
        if (hostFn) hostFn();
        u32 handler = rd32(sched::kIrqHandlerTable + 4 * n);
        if (!handler) return;
        c.r[3] = n;
        c.r[4] = rd32(sched::kCurrentThreadWord) & 0x01FFFFFF;
        c.call(handler);
    });
}

}  // namespace rt

namespace rt::sched {

std::deque<InterruptFn>& g_interrupts = *new std::deque<InterruptFn>;
u32 g_irqStackTop = 0;

namespace {

constexpr u32 kMsrEE = 0x8000;
constexpr u32 kIrqStackSize = 0x10000;

// Before the game's thread set-up no guest thread exists: the game thread runs guest code
// without the CPU, so only its own safe points may run the queue.
bool booted() { return !g_threads.empty(); }

}  // namespace

void takeIrqStack() {
    if (!g_irqStackTop) g_irqStackTop = hleAlloc(kIrqStackSize, 32) + kIrqStackSize;
}

void queueInterrupt(InterruptFn fn) {
    std::unique_lock lock(g_mutex);
    g_interrupts.push_back(std::move(fn));
    *g_irqPendingPtr = 1;
    if (g_current || !booted()) return;
    g_current = &g_idleThread;
    runInterrupts(lock);
    reschedule(lock);
}

void runInterrupts(std::unique_lock<std::mutex>& lock) {
    while (!g_interrupts.empty()) {
        InterruptFn fn = std::move(g_interrupts.front());
        g_interrupts.pop_front();
        lock.unlock();
        bool outer = t_inInterrupt;
        t_inInterrupt = true;
        g_irqCtx.r[1] = g_irqStackTop - 256;
        g_irqCtx.msr = 0;
        fn(g_irqCtx);
        t_inInterrupt = outer;
        lock.lock();
    }
    *g_irqPendingPtr = 0;
}

void serviceInterrupts(Ctx& c) {
    if (!(c.msr & kMsrEE) || t_inInterrupt) return;
    std::unique_lock lock(g_mutex);
    GuestThread* t = t_thread;
    // A host thread without a guest thread holds the CPU only before the thread set-up.
    if (t != g_current || (!t && booted()) || g_interrupts.empty()) {
        if (g_interrupts.empty()) *g_irqPendingPtr = 0;
        return;
    }
    if (!t) {
        // The game thread before its thread set-up: the interrupt context borrows its
        // small-data bases and gets its stack now.
        takeIrqStack();
        g_irqCtx.r[2] = c.r[2];
        g_irqCtx.r[13] = c.r[13];
        g_irqCtx.thread = &g_idleThread;
    }
    g_current = &g_idleThread;
    runInterrupts(lock);
    g_current = t;
    if (!t) return;
    leaveIfEnded(lock, *t);
    if (g_disableCount == 0) yieldTo(lock, *t, selectNext());
}

void withCpuReleased(const std::function<void()>& fn) {
    GuestThread* own = t_thread;
    if (!own || t_inInterrupt) {
        fn();
        return;
    }
    std::unique_lock lock(g_mutex);
    wr16(own->address + kThreadState, kStateWaiting);
    reschedule(lock);
    lock.unlock();
    fn();
    lock.lock();
    // A thread cancelled meanwhile keeps its ended state, so that its joiners return.
    if (!own->cancelled) {
        wr16(own->address + kThreadState, kStateReady);
        stamp(*own);
    }
    if (g_current) {
        // The holder decides at its next service whether this thread is better.
        g_interrupts.push_back([](Ctx&) {});
        *g_irqPendingPtr = 1;
    } else {
        reschedule(lock);
    }
    waitForCpu(lock, *own);
}

}  // namespace rt::sched
