// The guest lock: one re-entrant lock for all guest state, with waits on predicates over that
// state. Its own mutex is held only inside these functions, never while guest code runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "modhost/x86/threads.h"
#include "modhost/x86/threads_internal.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

struct Lock {
    std::mutex mutex;
    std::condition_variable condition;
    u32 owner = 0;   // host thread id of the holder, 0 when free
    u32 depth = 0;
    u32 waiters = 0;
    // The host thread acting as the main guest thread that gave the lock up inside a wait or a
    // yield: the main processor is its until it comes back.
    u32 mainParkedBy = 0;
    // The holder that runs game code for mod code, 0 when none: it may wait in that code for
    // the guest processor that another game thread has.
    u32 inGameCall = 0;
};
// Never destroyed: detached mod threads may still wait on it while the process ends.
Lock& g_guestLock = *new Lock;

u32 hostThreadId() {
    static std::atomic<u32> next{1};
    thread_local const u32 id = next++;
    return id;
}

// Takes the lock back after a wait, as me and at the depth it had.
void retake(std::unique_lock<std::mutex>& held, u32 me, u32 depth) {
    g_guestLock.condition.wait(held, [] { return g_guestLock.depth == 0; });
    g_guestLock.owner = me;
    g_guestLock.depth = depth;
}

// Gives the lock up wholly; the main processor is parked while a thread acting as the main
// guest thread waits.
void release(u32 me) {
    g_guestLock.owner = 0;
    g_guestLock.depth = 0;
    if (actsAsMainThread()) g_guestLock.mainParkedBy = me;
    g_guestLock.condition.notify_all();
}

void unpark(u32 me) {
    if (g_guestLock.mainParkedBy == me) g_guestLock.mainParkedBy = 0;
}

}  // namespace

void lockGuest() {
    const u32 me = hostThreadId();
    std::unique_lock held(g_guestLock.mutex);
    if (g_guestLock.depth == 0) {
        g_guestLock.owner = me;
        g_guestLock.depth = 1;
    } else if (g_guestLock.owner == me) {
        ++g_guestLock.depth;
    } else {
        ++g_guestLock.waiters;
        retake(held, me, 1);
        --g_guestLock.waiters;
    }
}

bool lockGuestFromGame() {
    const u32 me = hostThreadId();
    std::unique_lock held(g_guestLock.mutex);
    if (g_guestLock.depth != 0 && g_guestLock.owner != me) {
        ++g_guestLock.waiters;
        g_guestLock.condition.wait(held, [] {
            return g_guestLock.depth == 0 || (g_guestLock.inGameCall && g_guestLock.owner == g_guestLock.inGameCall);
        });
        --g_guestLock.waiters;
        if (g_guestLock.depth != 0) return false;
    }
    g_guestLock.owner = me;
    ++g_guestLock.depth;
    return true;
}

GameCallMark::GameCallMark() {
    std::lock_guard held(g_guestLock.mutex);
    previous_ = std::exchange(g_guestLock.inGameCall, hostThreadId());
    g_guestLock.condition.notify_all();
}

GameCallMark::~GameCallMark() {
    std::lock_guard held(g_guestLock.mutex);
    g_guestLock.inGameCall = previous_;
}

void unlockGuest() {
    const u32 me = hostThreadId();
    std::lock_guard held(g_guestLock.mutex);
    if (g_guestLock.depth == 0 || g_guestLock.owner != me) {
        static int reported = 0;
        if (reported < 20 && ++reported)
            rt::logPrintf("[modhost] the guest lock was released by a thread that does not hold it (ignored)\n");
        return;
    }
    if (--g_guestLock.depth == 0) {
        g_guestLock.owner = 0;
        g_guestLock.condition.notify_all();
    }
}

bool waitGuest(const std::function<bool()>& predicate, u32 ms) {
    const u32 me = hostThreadId();
    std::unique_lock held(g_guestLock.mutex);
    if (predicate()) return true;
    const u32 depth = g_guestLock.depth;
    release(me);
    ++g_guestLock.waiters;
    const auto ready = [&] { return g_guestLock.depth == 0 && predicate(); };
    bool result = true;
    if (ms == kInfinite) g_guestLock.condition.wait(held, ready);
    // At the deadline the predicate is tested once more, when nobody holds the lock.
    else result = g_guestLock.condition.wait_until(held, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), ready);
    --g_guestLock.waiters;
    retake(held, me, depth);
    unpark(me);
    return result;
}

void notifyGuest() {
    std::lock_guard held(g_guestLock.mutex);
    g_guestLock.condition.notify_all();
}

void yieldGuest() {
    endIfModStopped();
    const u32 me = hostThreadId();
    std::unique_lock held(g_guestLock.mutex);
    if (g_guestLock.waiters == 0) return;
    const u32 depth = g_guestLock.depth;
    release(me);
    held.unlock();
    std::this_thread::yield();
    held.lock();
    ++g_guestLock.waiters;
    retake(held, me, depth);
    --g_guestLock.waiters;
    unpark(me);
}

bool mainCpuParkedElsewhere() {
    std::lock_guard held(g_guestLock.mutex);
    return g_guestLock.mainParkedBy != 0 && g_guestLock.mainParkedBy != hostThreadId();
}

}  // namespace mh
