// The guest thread scheduler: one host thread per guest OS thread, and one mutex that
// decides which single guest thread holds the guest CPU.
#pragma once
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "ctx.h"

namespace rt::sched {

// Offsets in the guest OSThread record.
inline constexpr u32 kThreadRecordSize = 0x30C;
inline constexpr u32 kThreadSavedR1 = 0x004;
inline constexpr u32 kThreadSavedR3 = 0x00C;
inline constexpr u32 kThreadState = 0x2C8;
inline constexpr u32 kThreadAttr = 0x2CA;
inline constexpr u32 kThreadSuspend = 0x2CC;
inline constexpr u32 kThreadPriority = 0x2D0;
inline constexpr u32 kThreadBasePriority = 0x2D4;
inline constexpr u32 kThreadExitValue = 0x2D8;
inline constexpr u32 kThreadQueue = 0x2DC;
inline constexpr u32 kThreadNext = 0x2E0;
inline constexpr u32 kThreadPrev = 0x2E4;
inline constexpr u32 kThreadJoinQueue = 0x2E8;
inline constexpr u32 kThreadStackBase = 0x304;
inline constexpr u32 kThreadStackEnd = 0x308;

// Guest thread states.
inline constexpr u32 kStateNone = 0;
inline constexpr u32 kStateReady = 1;
inline constexpr u32 kStateRunning = 2;
inline constexpr u32 kStateWaiting = 4;
inline constexpr u32 kStateEnded = 8;

// Low-memory words naming the current thread.
inline constexpr u32 kCurrentThreadWord = 0x800000E4;
inline constexpr u32 kCurrentThreadPhysWord = 0x800000D4;

inline constexpr u32 kLowestPriority = 31;

// Host record of one guest thread.
struct GuestThread {
    u32 address = 0;
    Ctx* ctx = nullptr;
    Ctx ownCtx;   // a created thread's context; unused by the boot thread
    std::condition_variable wake;
    bool started = false;
    bool cancelled = false;
    u32 entry = 0;
    u64 readySeq = 0;
    // Ownership: the map owns a record while it is listed; a record taken out of the map
    // (its OSThread created again) while its host thread still runs belongs to that host
    // thread, which frees it as it ends.
    bool replaced = false;   // out of the map, freed by its host thread
    bool hostEnded = false;  // its host thread has returned
};

// Unwinds a guest thread's host thread (through translated frames) when the thread exits or
// is cancelled; only threadMain and the game thread's body catch it.
struct ThreadExit {};

extern std::mutex g_mutex;   // guards everything below and the guest thread fields it writes
extern std::unordered_map<u32, GuestThread*>& g_threads;   // by guest OSThread address
extern GuestThread* g_current;       // holds the CPU; g_idleThread while interrupts run alone
extern GuestThread g_idleThread;     // never runs guest code; the interrupt context's thread
extern u64 g_readySeq;
extern int g_disableCount;

// The record this host thread runs, and whether it runs queued interrupts now; read
// through the two accessors outside the scheduler and the interrupt unit.
extern thread_local GuestThread* t_thread;
extern thread_local bool t_inInterrupt;
GuestThread* currentThread();
bool inInterrupt();

void bootThread(u32 thread, Ctx& ctx);
bool createThread(u32 thread, u32 entry, u32 param, u32 stack, u32 stackSize, u32 priority, u32 attr);
s32 resumeThread(u32 thread);
s32 suspendThread(u32 thread);
void sleepThread(u32 queue);
void wakeupThread(u32 queue);
// Does not return, except inside an interrupt: there the exit of the interrupted thread
// takes effect when the service ends.
void exitThread(u32 value);
void cancelThread(u32 thread);
bool joinThread(u32 thread, u32* value);
void setPriority(u32 thread, s32 priority);
void disable();
void enable();
Ctx* currentCtx();
void dump();

// With g_mutex held by lock.
bool isReady(const GuestThread& t);
void stamp(GuestThread& t);
GuestThread* selectNext();
void switchTo(GuestThread* t);
void waitForCpu(std::unique_lock<std::mutex>& lock, GuestThread& t);
void reschedule(std::unique_lock<std::mutex>& lock);
void preempt(std::unique_lock<std::mutex>& lock);
// Gives the CPU to n when it is better than t (strictly smaller priority number); the
// scheduler-disable count is the caller's test.
void yieldTo(std::unique_lock<std::mutex>& lock, GuestThread& t, GuestThread* n);
// A thread that ended or suspended itself while it ran queued interrupts leaves the CPU now
// that they are done.
void leaveIfEnded(std::unique_lock<std::mutex>& lock, GuestThread& t);

void threadMain(GuestThread* t);

}  // namespace rt::sched
