// Critical sections, slim reader/writer locks, condition variables and one-time initialisation,
// whose whole state lives in the mod's own structure, and the event and semaphore objects.
// A zero-filled structure is a free lock, an unwoken variable and a word not yet run.
#include "modhost/win/sync.h"

#include <algorithm>

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/win/handles.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"

namespace mh {

namespace {

// Byte offsets into the mod's 32-bit CRITICAL_SECTION: the recursion count, then the owning
// thread's id, where 0 means free.
constexpr u32 kCsCount = 8, kCsOwner = 12, kCsSize = 24;
// A lock word is 0 when free, this value when held exclusively, and otherwise the number of shared
// holders.
constexpr u32 kSrwExclusive = 0xFFFFFFFF;
constexpr u32 kErrorNotEnoughMemory = 8, kErrorTimeout = 1460;

Memory& mem() { return host().memory; }

}  // namespace

void enterCs(u32 cs) {
    Memory& m = mem();
    const u32 me = currentThreadId();
    // The owner may enter again and just deepens the count; without this test it would wait for
    // itself forever.
    if (m.rd32(cs + kCsOwner) == me) {
        m.wr32(cs + kCsCount, m.rd32(cs + kCsCount) + 1);
        return;
    }
    // Callers hold the guest lock, so no other mod thread can slip in between the end of this wait
    // and the owner being written below.
    waitGuest([&] { return m.rd32(cs + kCsOwner) == 0; }, kInfinite);
    m.wr32(cs + kCsOwner, me);
    m.wr32(cs + kCsCount, 1);
}

void leaveCs(u32 cs) {
    Memory& m = mem();
    const u32 count = m.rd32(cs + kCsCount);
    m.wr32(cs + kCsCount, count - 1);
    // Only the last of the nested leaves frees the section and wakes waiters; going from 2 to 1
    // keeps the owner.
    if (count == 1) {
        m.wr32(cs + kCsOwner, 0);
        notifyGuest();
    }
}

void srwExclusive(u32 lock) {
    Memory& m = mem();
    // Waits out readers as well as a writer. There is no owner to compare with, so a thread that
    // already holds the lock would wait here forever.
    waitGuest([&] { return m.rd32(lock) == 0; }, kInfinite);
    m.wr32(lock, kSrwExclusive);
}

void srwShared(u32 lock) {
    Memory& m = mem();
    // Readers join as long as no writer holds the lock, even if one is already waiting.
    waitGuest([&] { return m.rd32(lock) != kSrwExclusive; }, kInfinite);
    m.wr32(lock, m.rd32(lock) + 1);
}

void srwRelease(u32 lock) {
    Memory& m = mem();
    const u32 word = m.rd32(lock);
    // One release serves both modes because the word tells which it is: exclusive goes to 0, and 3
    // readers become 2. A free lock stays 0, since 0 - 1 would give the exclusive mark.
    m.wr32(lock, word == kSrwExclusive || word == 0 ? 0 : word - 1);
    notifyGuest();
}

namespace win {

namespace {

// The calls that take a lock's address, act on it and give nothing.
template <void (*operation)(u32)>
void onLock(Cpu& c) {
    operation(arg(c, 1));
    returnStdcall(c, 0, 1);
}

// The three initialising calls differ just in their result and in the argument words to pop; the
// spin count and flags are not used.
void initCs(Cpu& c, u32 result, u32 words) {
    const u32 cs = arg(c, 1);
    for (u32 k = 0; k < kCsSize; k += 4) c.memory->wr32(cs + k, 0);
    c.memory->wr32(cs + 4, 0xFFFFFFFF);
    returnStdcall(c, result, words);
}

// Waits until the variable's wake counter moves from seen, or ms ran out.
bool sleepOnVariable(Cpu& c, u32 cv, u32 seen, u32 ms) {
    Memory& m = *c.memory;
    return waitGuest([&] { return m.rd32(cv) != seen; }, ms);
}

void conditionResult(Cpu& c, bool woken, u32 words) {
    if (!woken) setLastError(c, kErrorTimeout);
    returnStdcall(c, woken, words);
}

// Takes over the new object and answers with its handle; a handle of 0 is reported as being out of
// memory.
void newObject(Cpu& c, std::shared_ptr<KObject> object, u32 words) {
    const u32 handle = newHandle(std::move(object));
    if (!handle) setLastError(c, kErrorNotEnoughMemory);
    returnStdcall(c, handle, words);
}

}  // namespace

void initializeCriticalSection(Cpu& c) { initCs(c, 0, 1); }
void initializeCriticalSectionAndSpinCount(Cpu& c) { initCs(c, 1, 2); }
void initializeCriticalSectionEx(Cpu& c) { initCs(c, 1, 3); }
// The state lies in the mod's own structure, so there is nothing to release on the host side.
void deleteCriticalSection(Cpu& c) { returnStdcall(c, 0, 1); }

void enterCriticalSection(Cpu& c) { onLock<enterCs>(c); }
void leaveCriticalSection(Cpu& c) { onLock<leaveCs>(c); }

void tryEnterCriticalSection(Cpu& c) {
    const u32 cs = arg(c, 1), owner = c.memory->rd32(cs + kCsOwner);
    const bool free = owner == 0 || owner == currentThreadId();
    // Entered just when the section is free or already ours, so enterCs doesn't block here.
    if (free) enterCs(cs);
    returnStdcall(c, free, 1);
}

void initializeSRWLock(Cpu& c) {
    c.memory->wr32(arg(c, 1), 0);
    returnStdcall(c, 0, 1);
}

void acquireSRWLockExclusive(Cpu& c) { onLock<srwExclusive>(c); }
void acquireSRWLockShared(Cpu& c) { onLock<srwShared>(c); }
void releaseSRWLock(Cpu& c) { onLock<srwRelease>(c); }

void tryAcquireSRWLockExclusive(Cpu& c) {
    const u32 lock = arg(c, 1);
    const bool taken = c.memory->rd32(lock) == 0;
    if (taken) c.memory->wr32(lock, kSrwExclusive);
    returnStdcall(c, taken, 1);
}

void tryAcquireSRWLockShared(Cpu& c) {
    const u32 lock = arg(c, 1), word = c.memory->rd32(lock);
    const bool taken = word != kSrwExclusive;
    if (taken) c.memory->wr32(lock, word + 1);
    returnStdcall(c, taken, 1);
}

void initializeConditionVariable(Cpu& c) {
    c.memory->wr32(arg(c, 1), 0);
    returnStdcall(c, 0, 1);
}

// Every wake moves the counter, so every thread waiting on the variable wakes.
void wakeConditionVariable(Cpu& c) {
    const u32 cv = arg(c, 1);
    c.memory->wr32(cv, c.memory->rd32(cv) + 1);
    notifyGuest();
    returnStdcall(c, 0, 1);
}

void sleepConditionVariableSRW(Cpu& c) {
    const u32 cv = arg(c, 1), lock = arg(c, 2), ms = arg(c, 3), flags = arg(c, 4);
    // The counter must be read before the lock is released. A wake that comes between the release
    // and the wait then differs from seen, and the sleep ends at once instead of missing it.
    const u32 seen = c.memory->rd32(cv);
    srwRelease(lock);
    const bool woken = sleepOnVariable(c, cv, seen, ms);
    // The lock is taken again after a timeout too, in the mode flag bit 1 asks for, because the
    // mod will release it either way.
    if (flags & 1) srwShared(lock);
    else srwExclusive(lock);
    conditionResult(c, woken, 4);
}

void sleepConditionVariableCS(Cpu& c) {
    const u32 cv = arg(c, 1), cs = arg(c, 2), ms = arg(c, 3);
    const u32 seen = c.memory->rd32(cv), count = c.memory->rd32(cs + kCsCount);
    // Forcing the count to 1 lets a single leave free a section that was entered several times.
    // Entered 3 times, it goes 3, 1, 0 and is free during the sleep; afterwards enterCs sets 1 and
    // the saved 3 is put back.
    c.memory->wr32(cs + kCsCount, 1);
    leaveCs(cs);
    const bool woken = sleepOnVariable(c, cv, seen, ms);
    enterCs(cs);
    c.memory->wr32(cs + kCsCount, count);
    conditionResult(c, woken, 3);
}

void initOnceExecuteOnce(Cpu& c) {
    const u32 once = arg(c, 1), callback = arg(c, 2), parameter = arg(c, 3), context = arg(c, 4);
    Memory& m = *c.memory;
    // The word is 0 before the first run, 1 while the callback runs and 2 once it has succeeded.
    if (m.rd32(once) != 0) {
        waitGuest([&] { return m.rd32(once) != 1; }, kInfinite);
        return returnStdcall(c, 1, 4);
    }
    // Marked before the callback, which is guest code: a thread arriving meanwhile must see the 1
    // and not start a second run.
    m.wr32(once, 1);
    const u32 result = c.call(callback, {once, parameter, context});
    // A callback that returns 0 puts the word back to 0, so a later call runs it again.
    m.wr32(once, result ? 2 : 0);
    returnStdcall(c, result, 4);
}

void createEvent(Cpu& c) { newObject(c, std::make_shared<EventObject>(arg(c, 2) != 0, arg(c, 3) != 0), 4); }

void createEventExW(Cpu& c) {
    const u32 flags = arg(c, 3);
    // The Ex form packs CreateEvent's two booleans into flags: bit 1 for manual reset, bit 2 for
    // initially set.
    newObject(c, std::make_shared<EventObject>(flags & 1, flags & 2), 4);
}

void setEvent(Cpu& c) {
    if (const auto event = eventOf(arg(c, 1))) {
        // The flag must be set before the notification, since woken threads test it again.
        event->set = true;
        notifyGuest();
    }
    returnStdcall(c, 1, 1);
}

void resetEvent(Cpu& c) {
    if (const auto event = eventOf(arg(c, 1))) event->set = false;
    returnStdcall(c, 1, 1);
}

void createSemaphore(Cpu& c) {
    newObject(c, std::make_shared<SemaphoreObject>(static_cast<s32>(arg(c, 2)), static_cast<s32>(arg(c, 3))), 4);
}

void createSemaphoreExW(Cpu& c) {
    // The same first three arguments as CreateSemaphore, but six words to pop instead of four.
    newObject(c, std::make_shared<SemaphoreObject>(static_cast<s32>(arg(c, 2)), static_cast<s32>(arg(c, 3))), 6);
}

void releaseSemaphore(Cpu& c) {
    const auto semaphore = semaphoreOf(arg(c, 1));
    if (!semaphore) return returnStdcall(c, 0, 3);
    // The mod is given the count as it was before this release, so it is stored before the raise.
    if (const u32 previous = arg(c, 3)) c.memory->wr32(previous, static_cast<u32>(semaphore->count));
    // Added in 64 bits so that two large values can't overflow, then capped: a count of 3 with a
    // maximum of 4, released by 5, gives 8 and is stored as 4.
    const s64 raised = s64{semaphore->count} + static_cast<s32>(arg(c, 2));
    semaphore->count = static_cast<s32>(std::min<s64>(raised, semaphore->maximum));
    notifyGuest();
    returnStdcall(c, 1, 3);
}

}  // namespace win

}  // namespace mh
