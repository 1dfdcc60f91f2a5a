/*
 * Runs guest threads on host threads, with one at a time holding the guest CPU as g_current.
 * State, priority, suspend count and queue links live in guest memory; the GuestThread records add
 * the wake condition, the ready order and the end flags. An entry point takes g_mutex, changes
 * these records, then lets reschedule or preempt choose a thread, and a caller that loses the CPU
 * blocks in waitForCpu until it is current again. An ended thread is marked cancelled and unwinds
 * by a ThreadExit exception, which threadMain catches for the threads it hosts.
 */
#include "runtime/core/sched.h"

#include <cstring>
#include <thread>

#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"
#include "runtime/core/stall.h"

namespace rt::sched {

std::mutex g_mutex;
// Never destroyed: host threads of guest threads still wait on it while the process ends.
std::unordered_map<u32, GuestThread*>& g_threads = *new std::unordered_map<u32, GuestThread*>;
// Null when nothing can run, and the idle record while interrupts run with no thread ready.
GuestThread* g_current = nullptr;
GuestThread g_idleThread;
// Source of the ready stamps: among equal priorities the smaller stamp has waited longer and goes
// first.
u64 g_readySeq = 0;
// Nesting depth of disable(). It holds off preemption only; a thread that sleeps or exits still
// gives up the CPU.
int g_disableCount = 0;

thread_local GuestThread* t_thread = nullptr;
thread_local bool t_inInterrupt = false;

GuestThread* currentThread() { return t_thread; }
bool inInterrupt() { return t_inInterrupt; }

namespace {

constexpr u32 kStackMagic = 0xDEADBABE;
constexpr u32 kMsrEE = 0x8000;

u32 state(u32 t) { return rd16(t + kThreadState); }
void setState(u32 t, u32 v) { wr16(t + kThreadState, v); }
s32 suspendCount(u32 t) { return static_cast<s32>(rd32(t + kThreadSuspend)); }
s32 priority(u32 t) { return static_cast<s32>(rd32(t + kThreadPriority)); }
bool detached(u32 t) { return rd16(t + kThreadAttr) & 1; }

GuestThread* recordOf(u32 thread) {
    auto it = g_threads.find(thread);
    return it == g_threads.end() ? nullptr : it->second;
}

// Makes every thread of a queue ready in queue order and empties the queue.
void wakeQueue(u32 queue) {
    for (u32 t = rd32(queue); t;) {
        // Read before the links are cleared, or the rest of the queue would be lost.
        u32 next = rd32(t + kThreadNext);
        wr32(t + kThreadNext, 0);
        wr32(t + kThreadPrev, 0);
        wr32(t + kThreadQueue, 0);
        if (state(t) == kStateWaiting) setState(t, kStateReady);
        // Stamping in queue order lets threads of equal priority run in the order they went to
        // sleep.
        if (GuestThread* rec = recordOf(t)) stamp(*rec);
        t = next;
    }
    wr32(queue, 0);
    wr32(queue + 4, 0);
}

// Takes a sleeping thread out of the queue it waits on.
void unlinkFromQueue(u32 t) {
    u32 queue = rd32(t + kThreadQueue);
    if (!queue) return;
    u32 next = rd32(t + kThreadNext);
    u32 prev = rd32(t + kThreadPrev);
    // A zero neighbour marks an end of the queue, so the head word at queue or the tail word at
    // queue + 4 takes the link instead.
    if (prev) wr32(prev + kThreadNext, next);
    else wr32(queue, next);
    if (next) wr32(next + kThreadPrev, prev);
    else wr32(queue + 4, prev);
    wr32(t + kThreadNext, 0);
    wr32(t + kThreadPrev, 0);
    wr32(t + kThreadQueue, 0);
}

// Ends a guest thread that is not running on the caller's host thread: its joiners wake, it
// leaves any queue it sleeps on, and its host thread unwinds as soon as it wakes.
void endThread(u32 thread) {
    // A thread that is not detached stays in the ended state until a joiner has collected its exit
    // value.
    setState(thread, detached(thread) ? kStateNone : kStateEnded);
    wakeQueue(thread + kThreadJoinQueue);
    unlinkFromQueue(thread);
    if (GuestThread* rec = recordOf(thread)) {
        rec->cancelled = true;
        rec->wake.notify_one();
    }
}

void sleepOn(std::unique_lock<std::mutex>& lock, u32 queue) {
    GuestThread* own = t_thread;
    if (!own || t_inInterrupt) {
        lock.unlock();
        fatal("OSSleepThread outside a thread (queue %08X)", queue);
    }
    u32 t = own->address;
    setState(t, kStateWaiting);
    wr32(t + kThreadQueue, queue);
    u32 tail = rd32(queue + 4);
    wr32(t + kThreadNext, 0);
    wr32(t + kThreadPrev, tail);
    // In an empty queue the tail is 0, so the thread goes into the head word, and the next line
    // makes it the tail as well.
    wr32(tail ? tail + kThreadNext : queue, t);
    wr32(queue + 4, t);
    // An interrupt run in here may wake this same thread and get it selected; waitForCpu then
    // returns at once.
    reschedule(lock);
    waitForCpu(lock, *own);
}

// Exit of the caller's own thread; inside an interrupt it is only marked, and the service
// that runs the interrupt makes the thread leave the CPU afterwards.
void exitOwn(std::unique_lock<std::mutex>& lock, GuestThread& own, u32 value) {
    u32 t = own.address;
    wr32(t + kThreadExitValue, value);
    setState(t, detached(t) ? kStateNone : kStateEnded);
    wakeQueue(t + kThreadJoinQueue);
    unlinkFromQueue(t);   // a sleeper that runs the queue before leaving the CPU
    own.cancelled = true;
    if (t_inInterrupt) return;
    reschedule(lock);
    lock.unlock();
    throw ThreadExit{};
}

}  // namespace

// A running thread counts as ready, so the current one competes in selectNext with the others. A
// positive suspend count rules a thread out whatever its state.
bool isReady(const GuestThread& t) {
    if (t.cancelled) return false;
    u32 s = state(t.address);
    return (s == kStateReady || s == kStateRunning) && suspendCount(t.address) <= 0;
}

void stamp(GuestThread& t) { t.readySeq = ++g_readySeq; }

// The smallest priority number wins, then the oldest stamp: with priorities 16, 16 and 20 and
// stamps 9, 5 and 1, the second thread is chosen. The stamp is needed because the map has no
// useful order.
GuestThread* selectNext() {
    GuestThread* best = nullptr;
    s32 bestPriority = 0;
    for (auto& [address, t] : g_threads) {
        if (!isReady(*t)) continue;
        s32 p = priority(address);
        if (!best || p < bestPriority || (p == bestPriority && t->readySeq < best->readySeq)) {
            best = t;
            bestPriority = p;
        }
    }
    return best;
}

// Hands over the CPU without blocking, so the calling thread must go on to waitForCpu or end.
// Needs g_mutex held.
void switchTo(GuestThread* t) {
    g_current = t;
    if (!t) return;
    setState(t->address, kStateRunning);
    wr32(kCurrentThreadWord, t->address);
    // The mask drops the segment bits: 0x80451234 is stored as 0x00451234.
    wr32(kCurrentThreadPhysWord, t->address & 0x01FFFFFF);
    if (t->started) {
        t->wake.notify_one();
        return;
    }
    // The host thread is created at the first switch. It needs no notification, since it finds
    // itself in g_current when it reaches waitForCpu.
    t->started = true;
    std::thread(threadMain, t).detach();
}

void waitForCpu(std::unique_lock<std::mutex>& lock, GuestThread& t) {
    // The loop absorbs spurious wake-ups; a cancelled thread is woken without becoming current and
    // leaves through the throw.
    while (g_current != &t) {
        if (t.cancelled) {
            lock.unlock();
            throw ThreadExit{};
        }
        t.wake.wait(lock);
    }
}

void reschedule(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (GuestThread* n = selectNext()) {
            switchTo(n);
            return;
        }
        if (g_interrupts.empty()) {
            g_current = nullptr;
            return;
        }
        // No thread is ready here, so the interrupts run on the caller's host thread under the
        // idle record. They may make a thread ready, hence the new round of the loop.
        g_current = &g_idleThread;
        runInterrupts(lock);
    }
}

void yieldTo(std::unique_lock<std::mutex>& lock, GuestThread& t, GuestThread* n) {
    // Only a strictly smaller number takes the CPU: 15 displaces 16, another 16 does not.
    if (!n || n == &t || priority(n->address) >= priority(t.address)) return;
    setState(t.address, kStateReady);
    // The new stamp puts the displaced thread behind the ready threads of its own priority.
    stamp(t);
    switchTo(n);
    waitForCpu(lock, t);
}

void preempt(std::unique_lock<std::mutex>& lock) {
    if (t_inInterrupt || g_disableCount != 0) return;
    GuestThread* t = t_thread;
    // Only the thread that holds the CPU can give it up. For other callers the change just stays
    // in the records until the next selection.
    if (!t || t != g_current) return;
    yieldTo(lock, *t, selectNext());
}

void leaveIfEnded(std::unique_lock<std::mutex>& lock, GuestThread& t) {
    if (isReady(t)) return;
    if (!t.cancelled) setState(t.address, kStateReady);   // suspended itself inside the interrupt
    reschedule(lock);
    // Throws ThreadExit for a cancelled thread; a suspended one returns after it has been resumed
    // and chosen again.
    waitForCpu(lock, t);
}

void bootThread(u32 thread, Ctx& ctx) {
    registerGuestThread();
    std::unique_lock lock(g_mutex);
    auto* t = new GuestThread;
    t->address = thread;
    t->ctx = &ctx;
    // The caller's host thread becomes the guest thread, so switchTo must not start another one
    // for it.
    t->started = true;
    stamp(*t);
    g_threads[thread] = t;
    t_thread = t;
    g_current = t;
    ctx.thread = t;
    setState(thread, kStateRunning);
    wr32(kCurrentThreadWord, thread);
    takeIrqStack();
    // createThread copies r2 and r13 from the interrupt context into new threads, so the boot
    // thread has to be registered first.
    g_irqCtx.r[2] = ctx.r[2];
    g_irqCtx.r[13] = ctx.r[13];
    g_irqCtx.thread = &g_idleThread;
    logPrintf("[sched] boot thread %08X (priority %d)\n", thread, priority(thread));
}

bool createThread(u32 thread, u32 entry, u32 param, u32 stack, u32 stackSize, u32 prio, u32 attr) {
    // The comparison is unsigned, so a negative priority is refused too.
    if (prio > kLowestPriority) return false;
    std::unique_lock lock(g_mutex);
    if (GuestThread* old = recordOf(thread)) {
        // Must come before the record is zeroed below: the join queue and the sleep-queue links
        // are read from it.
        endThread(thread);
        g_threads.erase(thread);
        // A host thread still waiting on the old record unwinds and frees it itself.
        if (!old->started || old->hostEnded) delete old;
        else old->replaced = true;
    }
    std::memset(hostp(thread), 0, kThreadRecordSize);
    setState(thread, kStateReady);
    wr16(thread + kThreadAttr, attr & 1);
    // A new thread starts suspended and cannot be selected until resumeThread brings the count to
    // 0.
    wr32(thread + kThreadSuspend, 1);
    wr32(thread + kThreadPriority, prio);
    wr32(thread + kThreadBasePriority, prio);
    wr32(thread + kThreadStackBase, stack);
    // The stack argument is the top: 0x80500000 with size 0x1000 ends at 0x804FF000, where the
    // magic word goes.
    wr32(thread + kThreadStackEnd, stack - stackSize);
    wr32(stack - stackSize, kStackMagic);
    // Aligns down to 8 bytes and leaves room for two zero words: a top of 0x80500004 gives
    // 0x804FFFF8. The zero back chain ends a stack walk.
    u32 sp = (stack & ~7u) - 8;
    wr32(sp, 0);
    wr32(sp + 4, 0);
    wr32(thread + kThreadSavedR1, sp);
    wr32(thread + kThreadSavedR3, param);
    auto* t = new GuestThread;
    t->address = thread;
    t->ctx = &t->ownCtx;
    t->ownCtx.msr = kMsrEE;
    t->ownCtx.r[1] = sp;
    t->ownCtx.r[2] = g_irqCtx.r[2];
    t->ownCtx.r[13] = g_irqCtx.r[13];
    t->ownCtx.r[3] = param;
    t->ownCtx.thread = t;
    t->entry = entry;
    stamp(*t);
    g_threads[thread] = t;
    return true;
}

s32 resumeThread(u32 thread) {
    std::unique_lock lock(g_mutex);
    s32 s = suspendCount(thread);
    if (s <= 0) return s;
    wr32(thread + kThreadSuspend, static_cast<u32>(s - 1));
    // Only the step from 1 to 0 makes the thread runnable and earns it a new place in the ready
    // order; from 2 to 1 it stays stopped. The caller gets the count from before the call.
    if (s == 1)
        if (GuestThread* t = recordOf(thread)) stamp(*t);
    preempt(lock);
    return s;
}

s32 suspendThread(u32 thread) {
    std::unique_lock lock(g_mutex);
    s32 s = suspendCount(thread);
    wr32(thread + kThreadSuspend, static_cast<u32>(s) + 1);
    GuestThread* own = t_thread;
    if (own && own->address == thread && !t_inInterrupt) {
        // Ready but with a positive count, so isReady refuses it until it is resumed. Inside an
        // interrupt this block is skipped and the thread keeps the CPU for now.
        setState(thread, kStateReady);
        reschedule(lock);
        waitForCpu(lock, *own);
    }
    return s;
}

void sleepThread(u32 queue) {
    std::unique_lock lock(g_mutex);
    sleepOn(lock, queue);
}

void wakeupThread(u32 queue) {
    std::unique_lock lock(g_mutex);
    wakeQueue(queue);
    preempt(lock);
}

void exitThread(u32 value) {
    std::unique_lock lock(g_mutex);
    GuestThread* own = t_thread;
    if (!own) {
        if (t_inInterrupt) {
            // Interrupts run by a host thread with no guest thread interrupted nobody.
            logPrintf("[sched] OSExitThread(%u) inside an interrupt with no thread on the CPU; ignored\n", value);
            return;
        }
        lock.unlock();
        fatal("OSExitThread outside a thread");
    }
    exitOwn(lock, *own, value);
}

void cancelThread(u32 thread) {
    std::unique_lock lock(g_mutex);
    GuestThread* own = t_thread;
    if (own && own->address == thread) {
        exitOwn(lock, *own, 0);
        // Reached only inside an interrupt, as exitOwn otherwise throws.
        return;
    }
    endThread(thread);
    preempt(lock);
}

// Checks the state again after each wake-up, since waking alone does not prove the thread has
// ended. Joining a thread already in the none state returns at once with the exit value in its
// record.
bool joinThread(u32 thread, u32* value) {
    std::unique_lock lock(g_mutex);
    while (state(thread) != kStateEnded && state(thread) != kStateNone) sleepOn(lock, thread + kThreadJoinQueue);
    if (value) *value = rd32(thread + kThreadExitValue);
    setState(thread, kStateNone);
    return true;
}

void setPriority(u32 thread, s32 prio) {
    std::unique_lock lock(g_mutex);
    wr32(thread + kThreadPriority, static_cast<u32>(prio));
    wr32(thread + kThreadBasePriority, static_cast<u32>(prio));
    preempt(lock);
}

void disable() {
    std::lock_guard lock(g_mutex);
    ++g_disableCount;
}

void enable() {
    std::unique_lock lock(g_mutex);
    // An unmatched call is ignored; only the outermost enable gives a waiting thread of higher
    // priority its chance.
    if (g_disableCount <= 0) return;
    if (--g_disableCount == 0) preempt(lock);
}

Ctx* currentCtx() {
    // Tested first because t_thread still names the interrupted thread during an interrupt.
    if (t_inInterrupt) return &g_irqCtx;
    return t_thread ? t_thread->ctx : nullptr;
}

// Takes g_mutex, which is not recursive, so a caller must not hold it.
void dump() {
    std::lock_guard lock(g_mutex);
    logPrintf("[sched] running %08X, %zu interrupts queued, pending flag %u, scheduler-disable %d\n",
              g_current ? g_current->address : 0, g_interrupts.size(), *g_irqPendingPtr, g_disableCount);
    for (const auto& [address, t] : g_threads)
        logPrintf("  thread %08X state %u suspend %d prio %d msr.EE %u started %d cancelled %d\n", address,
                  state(address), suspendCount(address), priority(address), (t->ctx->msr >> 15) & 1, t->started,
                  t->cancelled);
}

void threadMain(GuestThread* t) {
    registerGuestThread();
    t_thread = t;
    try {
        {
            std::unique_lock lock(g_mutex);
            // Inside the try block because the thread can be cancelled before it has run any guest
            // code.
            waitForCpu(lock, *t);
        }
        t->ctx->call(t->entry);
        // Returning from the entry function counts as an exit with r3 as the value; exitThread
        // throws, so the normal end also passes through the catch.
        exitThread(t->ctx->r[3]);
    } catch (const ThreadExit&) {
    }
    std::lock_guard lock(g_mutex);
    // A replaced record is no longer in g_threads, so this thread frees it; otherwise hostEnded
    // tells createThread that it may delete the record when the address is reused.
    if (t->replaced) delete t;
    else t->hostEnded = true;
}

}  // namespace rt::sched
