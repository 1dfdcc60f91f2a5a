// Guest threads and the one re-entrant guest lock that serialises all guest execution: at most
// one host thread runs mod code or touches mod-host state at a time. Each mod thread runs on a
// host thread of its own with its own processor, stack and TEB; host threads that never became
// a mod thread (the game's) act as the main guest thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modhost/win/handles.h"
#include "modhost/x86/cpu.h"

namespace mh {

inline constexpr u32 kInfinite = 0xFFFFFFFF;
inline constexpr u32 kStillActive = 259;
inline constexpr u32 kFirstThreadId = 4104;

// The guest lock. Callable on any host thread.
void lockGuest();
void unlockGuest();
// With the lock held: waits until predicate() holds, letting other threads run meanwhile; false
// when ms (kInfinite: no limit) ran out first. The predicate runs under the lock's own mutex
// while nobody holds the guest lock: it may read guest state but not take the lock.
bool waitGuest(const std::function<bool()>& predicate, u32 ms);
// Wakes every waiter so that its predicate is evaluated again.
void notifyGuest();
// Lets the threads waiting for the lock run once, keeping the caller's depth.
void yieldGuest();

// The lock for game code that reaches mod code (a trampoline, a replaced function, a patch
// hook): false, without the lock, when its holder runs game code for mod code and so may wait
// for the guest processor that the calling game thread has; the caller goes on without mod code.
bool lockGuestFromGame();
// Marks the calling holder as running game code for mod code, for a scope.
class GameCallMark {
public:
    GameCallMark();
    ~GameCallMark();
    GameCallMark(const GameCallMark&) = delete;
    GameCallMark& operator=(const GameCallMark&) = delete;

private:
    u32 previous_;
};

// Holds the guest lock for a scope.
struct GuestLock {
    GuestLock() { lockGuest(); }
    ~GuestLock() { unlockGuest(); }
    GuestLock(const GuestLock&) = delete;
    GuestLock& operator=(const GuestLock&) = delete;
};

u32 currentThreadId();
u32 currentTeb();

// Shared by a thread's handle object and its host thread.
struct XThread {
    Cpu cpu;
    u32 id = 0, teb = 0, start = 0, param = 0;
    bool suspended = false, finished = false;
    u32 exitCode = 0;
    std::string mod;   // the mod being started or run when the thread was made
    explicit XThread(Memory& m) : cpu(m) {}
};

struct ThreadObject : KObject {
    std::shared_ptr<XThread> thread;
    explicit ThreadObject(std::shared_ptr<XThread> t) : thread(std::move(t)) {}
    bool signalled() const override { return thread->finished; }
};

// Ends the calling guest thread with its code. Outside a mod thread it ends the current entry
// of mod code as any other fault does.
struct ThreadExit : ModFault {
    u32 code;
    explicit ThreadExit(u32 c);
};

void ensureMainTeb();
// The new thread's handle, or 0 when no stack, TEB, handle or host thread was to be had.
u32 createThread(u32 start, u32 param, u32 stackSize, bool suspended, u32* threadId);
void resumeThread(u32 handle);
// The finished flag; code is the exit code, or kStillActive while the thread runs. A handle that
// is no thread gives true and leaves code alone.
bool threadExitCode(u32 handle, u32& code);
[[noreturn]] void exitThread(u32 code);
std::shared_ptr<ThreadObject> threadObjectOf(u32 handle);

// Static TLS of a module: its template copied into a block for every TEB, the block's address at
// TEB + 0x1800 + 4 * index, and the index written to indexAddress.
void registerTls(u32 start, u32 end, u32 zeroFill, u32 indexAddress);
// The 64 TlsAlloc slots, at TEB + 0xE10 + 4 * slot.
u32 tlsAlloc();
void tlsFree(u32 slot);
u32 tlsGetValue(u32 slot);
void tlsSetValue(u32 slot, u32 value);

// The threads a mod started run none of its code once the mod is not applied: each stops at its
// start, its next thunk call or its next yield with the usual "a mod thread stopped" line.
void stopThreadsOf(const std::string& mod);
// Ends the calling mod thread (a ModFault) when its mod was stopped; nothing on other threads.
void endIfModStopped();

// Every TEB ever made, the main one first.
const std::vector<u32>& guestTebs();

}  // namespace mh
