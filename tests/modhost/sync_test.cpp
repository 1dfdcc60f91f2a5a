/*
 * Drives the kernel32 handle, event, semaphore, wait and lock calls as a mod would, and checks
 * both what they return and the state they leave. The first fixture holds the guest lock for the
 * length of a test, so a mod thread started there runs only once the test's own thread waits or
 * yields. State is checked through further calls, through the host objects behind the handles,
 * and, in the second fixture, through the lock words in guest memory. GetLastError is read right
 * after the failing call, before another call can change it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "guest_code.h"
#include "modhost/win/handles.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"

namespace {

using mh::u32;
using modhost_test::callApi;
using modhost_test::threadCalling;
using Clock = std::chrono::steady_clock;

// WAIT_TIMEOUT and WAIT_FAILED of the Win32 API; a wait that succeeds gives 0 plus the index of
// the object.
constexpr u32 kTimeout = 258, kFailed = 0xFFFFFFFF;

// The lock is declared first, so it is already held when the members below it, and those of
// derived fixtures, are initialised.
struct ModHostKernelObjects : testing::Test {
    mh::GuestLock held;
    mh::Host& h = mh::host();
    u32 event(bool manual, bool set) { return callApi("CreateEventA", {0, manual, set, 0}); }
    u32 semaphore(u32 count, u32 most) { return callApi("CreateSemaphoreA", {0, count, most, 0}); }
    // Lays the values out as a guest array of 32-bit words: {a, b} puts a at +0 and b at +4. The
    // extra word keeps the allocation above zero bytes for an empty list.
    u32 words(std::initializer_list<u32> values) {
        const u32 at = h.alloc(4 * static_cast<u32>(values.size()) + 4);
        u32 k = 0;
        for (const u32 v : values) h.memory.wr32(at + 4 * k++, v);
        return at;
    }
    u32 lastError() { return callApi("GetLastError"); }
};

// The exact numbers hold only if no handle was made earlier in the process. Closing 0x100 does not
// free the number: the semaphore gets 0x108, so a stale handle cannot come to name a new object.
TEST_F(ModHostKernelObjects, HandlesCountUpByFourAndAreNeverHandedOutAgain) {
    EXPECT_EQ(event(false, false), 0x100u);
    EXPECT_EQ(event(false, false), 0x104u);
    EXPECT_EQ(callApi("CloseHandle", {0x100}), 1u);
    EXPECT_EQ(callApi("CloseHandle", {0x100}), 0u);
    EXPECT_EQ(semaphore(0, 1), 0x108u);
    EXPECT_EQ(callApi("CloseHandle", {mh::kCurrentProcess}), 1u);
    EXPECT_EQ(callApi("CloseHandle", {mh::kCurrentThread}), 1u);
    EXPECT_EQ(callApi("CloseHandle", {0x4242}), 0u);
}

// The next step of four after 0xFFFFFFFA is 0xFFFFFFFE, the pseudo handle of the current thread.
// Creation therefore fails with error 8, ERROR_NOT_ENOUGH_MEMORY. The counter is global and stays
// used up for whatever runs later in the same process.
TEST_F(ModHostKernelObjects, TheCounterStopsShortOfThePseudoHandles) {
    mh::g_nextHandle = 0xFFFFFFFA;
    EXPECT_EQ(event(false, false), 0xFFFFFFFAu);
    EXPECT_EQ(event(false, false), 0u);
    EXPECT_EQ(lastError(), 8u);
}

struct WaitCase {
    const char* what;
    bool manual;
};

// The timeout of 0 makes the second wait a probe: it times out if the first one reset the event
// and succeeds if the event stayed set.
TEST_F(ModHostKernelObjects, ASatisfiedWaitConsumesAnAutoResetEventOnly) {
    for (const WaitCase& c : {WaitCase{"auto-reset", false}, WaitCase{"manual-reset", true}}) {
        const u32 e = event(c.manual, true);
        EXPECT_EQ(callApi("WaitForSingleObject", {e, 0}), 0u) << c.what;
        EXPECT_EQ(callApi("WaitForSingleObject", {e, 0}), c.manual ? 0u : kTimeout) << c.what;
    }
}

TEST_F(ModHostKernelObjects, PseudoFileAndUnknownHandlesNeverSatisfyAWait) {
    EXPECT_EQ(callApi("WaitForSingleObject", {mh::kCurrentProcess, 0}), kTimeout);
    EXPECT_EQ(callApi("WaitForSingleObjectEx", {mh::kCurrentThread, 0, 1}), kTimeout);
    // A bare KObject has nothing that could signal it, so the wait uses up its 10 ms.
    const u32 never = mh::newHandle(std::make_shared<mh::KObject>());   // as a file or a search is
    EXPECT_EQ(callApi("WaitForSingleObject", {never, 10}), kTimeout);
    // An unknown handle is an error, not a timeout: the wait fails with 6, ERROR_INVALID_HANDLE.
    EXPECT_EQ(callApi("WaitForSingleObject", {0x4242, 0}), kFailed);
    EXPECT_EQ(lastError(), 6u);
}

TEST_F(ModHostKernelObjects, WaitingOnManyObjects) {
    // The unsignalled semaphore stands first in the array, so the expected result 1 is the index
    // of the event and not just a success code.
    const u32 empty = semaphore(0, 1), set = event(false, true);
    // Any: the first signalled one, and only it, is consumed.
    EXPECT_EQ(callApi("WaitForMultipleObjects", {2, words({empty, set}), 0, 0}), 1u);
    EXPECT_FALSE(mh::eventOf(set)->set);
    EXPECT_EQ(mh::semaphoreOf(empty)->count, 0);
    // All: every one is consumed.
    const u32 a = semaphore(1, 1), b = semaphore(1, 1);
    // The third argument, 1, asks for both objects at once; success then gives 0.
    EXPECT_EQ(callApi("WaitForMultipleObjects", {2, words({a, b}), 1, 0}), 0u);
    EXPECT_EQ(mh::semaphoreOf(a)->count, 0);
    EXPECT_EQ(mh::semaphoreOf(b)->count, 0);
    // An unknown handle among them: nothing consumed.
    const u32 c = semaphore(1, 1);
    // The semaphore could satisfy this wait on its own and stands before the bad handle. Its count
    // of 1 afterwards shows that the handles are checked before one is consumed.
    EXPECT_EQ(callApi("WaitForMultipleObjects", {2, words({c, 0x4242}), 0, 0}), kFailed);
    EXPECT_EQ(lastError(), 6u);
    EXPECT_EQ(mh::semaphoreOf(c)->count, 1);
    // None: all of nothing holds at once, any of nothing never.
    EXPECT_EQ(callApi("WaitForMultipleObjects", {0, 0, 1, mh::kInfinite}), 0u);
    const auto start = Clock::now();
    EXPECT_EQ(callApi("WaitForMultipleObjects", {0, 0, 0, 30}), kTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    // More than 64: refused, no host array of that size.
    EXPECT_EQ(callApi("WaitForMultipleObjects", {0x40000000, 0, 1, 0}), kFailed);
    EXPECT_EQ(lastError(), 87u);
}

TEST_F(ModHostKernelObjects, DuplicatedHandlesShareTheirObject) {
    const u32 out = h.alloc(4);
    // Duplicating a pseudo handle writes a real handle to out, and the object behind it is one
    // that never becomes signalled.
    EXPECT_EQ(callApi("DuplicateHandle", {mh::kCurrentProcess, mh::kCurrentThread, mh::kCurrentProcess, out, 0, 0, 0}), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<mh::NeverObject>(mh::findHandle(h.memory.rd32(out))), nullptr);

    // Manual reset matters here: the wait through e must not use up the signal that the wait
    // through the copy looks for after e is closed.
    const u32 e = event(true, false);
    callApi("DuplicateHandle", {mh::kCurrentProcess, e, mh::kCurrentProcess, out, 0, 0, 0});
    const u32 copy = h.memory.rd32(out);
    callApi("SetEvent", {copy});
    EXPECT_EQ(callApi("WaitForSingleObject", {e, 0}), 0u);
    callApi("CloseHandle", {e});
    EXPECT_EQ(callApi("WaitForSingleObject", {copy, 0}), 0u);
    EXPECT_EQ(callApi("DuplicateHandle", {mh::kCurrentProcess, 0x4242, mh::kCurrentProcess, out, 0, 0, 0}), 0u);
    EXPECT_EQ(lastError(), 6u);
}

TEST_F(ModHostKernelObjects, EventsAndSemaphoresIgnoreHandlesOfOtherKinds) {
    const u32 s = semaphore(1, 3), count = h.alloc(4);
    EXPECT_EQ(callApi("SetEvent", {s}), 1u);
    EXPECT_EQ(callApi("ResetEvent", {s}), 1u);
    EXPECT_EQ(mh::semaphoreOf(s)->count, 1);
    // Releasing 5 on a count of 1 with a maximum of 3 stops at 3 and still reports success; the
    // word at count receives the value from before the release, 1.
    EXPECT_EQ(callApi("ReleaseSemaphore", {s, 5, count}), 1u);
    EXPECT_EQ(h.memory.rd32(count), 1u);
    EXPECT_EQ(mh::semaphoreOf(s)->count, 3);
    EXPECT_EQ(callApi("ReleaseSemaphore", {event(false, false), 1, 0}), 0u);
    // Flags 3 combine CREATE_EVENT_MANUAL_RESET (1) and CREATE_EVENT_INITIAL_SET (2).
    const u32 flagged = callApi("CreateEventExW", {0, 0, 3, 0});
    EXPECT_TRUE(mh::eventOf(flagged)->manualReset);
    EXPECT_TRUE(mh::eventOf(flagged)->set);
}

// Critical sections, SRW locks, condition variables and one-time words in guest memory.
struct ModHostGuestLocks : ModHostKernelObjects {
    // The size of a 32-bit CRITICAL_SECTION. The tests read its lock count at +4, its recursion
    // count at +8 and its owning thread at +12.
    u32 cs = h.alloc(24);
    u32 word(u32 at) { return h.memory.rd32(at); }
    // Runs the one-argument handler of name on a new mod thread and gives its result.
    u32 onAnotherThread(const char* name, u32 argument) {
        // The new thread cannot run before the infinite wait below gives up the guest lock. What
        // the handler returns becomes the thread's exit code, read back through guest memory.
        const u32 thread = mh::createThread(threadCalling(name), argument, 0, false, nullptr), code = h.alloc(4);
        callApi("WaitForSingleObject", {thread, mh::kInfinite});
        callApi("GetExitCodeThread", {thread, code});
        return word(code);
    }
};

TEST_F(ModHostGuestLocks, ANestedCriticalSectionIsHeldUntilItsLastLeave) {
    callApi("InitializeCriticalSection", {cs});
    // A lock count of -1 means free.
    EXPECT_EQ(word(cs + 4), 0xFFFFFFFFu);
    callApi("EnterCriticalSection", {cs});
    callApi("EnterCriticalSection", {cs});
    callApi("LeaveCriticalSection", {cs});
    // Two enters and one leave make a depth of 1, so the main thread is still the owner and the
    // other thread's attempt must fail.
    EXPECT_EQ(word(cs + 8), 1u);
    EXPECT_EQ(word(cs + 12), mh::kMainThreadId);
    EXPECT_EQ(onAnotherThread("TryEnterCriticalSection", cs), 0u);
    EXPECT_EQ(callApi("TryEnterCriticalSection", {cs}), 1u);   // the owner again
    // The successful try raised the depth from 1 to 2, so it takes two leaves to clear the owner.
    callApi("LeaveCriticalSection", {cs});
    callApi("LeaveCriticalSection", {cs});
    EXPECT_EQ(word(cs + 12), 0u);
    EXPECT_EQ(onAnotherThread("TryEnterCriticalSection", cs), 1u);
}

// InitializeCriticalSection is left out on purpose: entering and leaving must not depend on the -1
// it would have stored at +4.
TEST_F(ModHostGuestLocks, AZeroFilledCriticalSectionWorksUninitialised) {
    callApi("EnterCriticalSection", {cs});
    EXPECT_EQ(word(cs + 12), mh::kMainThreadId);
    callApi("LeaveCriticalSection", {cs});
    EXPECT_EQ(word(cs + 8), 0u);
    EXPECT_EQ(word(cs + 12), 0u);
}

// The lock word counts shared holders and is 0xFFFFFFFF while held exclusively. That is why the
// surplus release at the end must leave 0 alone: counting down from there would give 0xFFFFFFFF,
// and the free lock would look exclusively held.
TEST_F(ModHostGuestLocks, SharedHoldersKeepAnSrwLockFromTheExclusiveOne) {
    const u32 lock = h.alloc(4);
    callApi("AcquireSRWLockShared", {lock});
    EXPECT_EQ(callApi("TryAcquireSRWLockShared", {lock}), 1u);
    EXPECT_EQ(word(lock), 2u);
    EXPECT_EQ(callApi("TryAcquireSRWLockExclusive", {lock}), 0u);
    callApi("ReleaseSRWLockShared", {lock});
    callApi("ReleaseSRWLockShared", {lock});
    EXPECT_EQ(callApi("TryAcquireSRWLockExclusive", {lock}), 1u);
    EXPECT_EQ(word(lock), 0xFFFFFFFFu);
    EXPECT_EQ(callApi("TryAcquireSRWLockShared", {lock}), 0u);
    callApi("ReleaseSRWLockExclusive", {lock});
    callApi("ReleaseSRWLockShared", {lock});   // on a free lock
    EXPECT_EQ(word(lock), 0u);
}

TEST_F(ModHostGuestLocks, AConditionWaitThatTimesOutKeepsTheSectionAsItWas) {
    const u32 cv = h.alloc(4);
    // Entered twice, so the wait has to put back a depth of 2 and not merely ownership. Error 1460
    // is ERROR_TIMEOUT.
    callApi("EnterCriticalSection", {cs});
    callApi("EnterCriticalSection", {cs});
    EXPECT_EQ(callApi("SleepConditionVariableCS", {cv, cs, 0}), 0u);
    EXPECT_EQ(lastError(), 1460u);
    EXPECT_EQ(word(cs + 8), 2u);
    EXPECT_EQ(word(cs + 12), mh::kMainThreadId);
    const u32 lock = h.alloc(4);
    // Starting from exclusive, 0xFFFFFFFF, makes the change of mode visible as a holder count of
    // 1.
    callApi("AcquireSRWLockExclusive", {lock});
    EXPECT_EQ(callApi("SleepConditionVariableSRW", {cv, lock, 0, 1}), 0u);
    EXPECT_EQ(word(lock), 1u);   // taken back shared, as the flags asked
}

TEST_F(ModHostGuestLocks, AFailedOneTimeCallbackRunsAgainNextTime) {
    const u32 runs = h.alloc(4), once = h.alloc(4);
    // inc dword [runs]; mov eax, [esp+8] (the parameter); ret 12
    std::vector<mh::u8> code = {0xFF, 0x05};
    modhost_test::le(code, runs);
    // An InitOnce callback takes three arguments, hence ret 12, and the parameter is the second of
    // them. Returning it lets the test choose failure (0) or success (5) with the same code.
    code.insert(code.end(), {0x8B, 0x44, 0x24, 0x08, 0xC2, 0x0C, 0x00});
    const u32 callback = modhost_test::place(code);
    EXPECT_EQ(callApi("InitOnceExecuteOnce", {once, callback, 0, 0}), 0u);
    EXPECT_EQ(word(once), 0u);
    EXPECT_EQ(callApi("InitOnceExecuteOnce", {once, callback, 5, 0}), 5u);
    EXPECT_EQ(word(once), 2u);
    // The callback no longer runs: the result is a plain 1, not the parameter 6, and the run count
    // stays at 2.
    EXPECT_EQ(callApi("InitOnceExecuteOnce", {once, callback, 6, 0}), 1u);
    EXPECT_EQ(word(runs), 2u);
}

TEST_F(ModHostGuestLocks, SleepZeroLetsAWaitingThreadRunAndSleepExZeroDoesNot) {
    const u32 flag = h.alloc(4);
    // mov dword [flag], 1; ret 4
    std::vector<mh::u8> code = {0xC7, 0x05};
    modhost_test::le(code, flag);
    // The four bytes 1, 0, 0, 0 are the stored value, and ret 4 pops the thread's one parameter.
    code.insert(code.end(), {1, 0, 0, 0, 0xC2, 0x04, 0x00});
    mh::createThread(modhost_test::place(code), 0, 0, false, nullptr);
    // A loop is needed because the host thread may not have reached the lock yet when Sleep
    // yields. Within a round the flag was just read as 0 and must still be 0 after SleepEx.
    while (!mh::host().memory.rd32(flag)) {   // the new thread waits for the lock
        callApi("SleepEx", {0, 0});
        EXPECT_EQ(word(flag), 0u);
        callApi("Sleep", {0});
    }
}

TEST_F(ModHostGuestLocks, TheThreadCallsPopTheirArguments) {
    struct Row {
        const char* name;
        u32 words;
    };
    for (const Row& r : {Row{"CreateThread", 6}, Row{"GetCurrentThreadId", 0}, Row{"SetThreadPriority", 2},
                         Row{"SleepEx", 2}, Row{"TlsSetValue", 2}, Row{"CreateSemaphoreExW", 6}}) {
        mh::Cpu& c = h.cpu;
        const u32 esp = c.esp;
        // Makes room for the arguments and a return address by hand, so that the thunk itself has
        // to restore esp. With two arguments that is 12 bytes.
        c.esp -= 4 * (r.words + 1);
        for (u32 k = 0; k <= r.words; ++k) h.memory.wr32(c.esp + 4 * k, 0);
        // Offset 0 is the return address, so +12 is the third argument. For CreateSemaphoreExW the
        // same slot is the maximum count.
        h.memory.wr32(c.esp + 12, 0x1000);   // CreateThread's start address
        // Thunks lie 16 bytes apart, so the distance from the first one divided by 16 is the index
        // callThunk takes.
        h.callThunk(c, (modhost_test::thunkOf(r.name) - mh::kThunkStart) / 16);
        EXPECT_EQ(c.esp, esp) << r.name;
        // Resets the stack even after a mismatch, so that one wrong row does not spoil the next.
        c.esp = esp;
        if (r.name == std::string("CreateThread")) callApi("WaitForSingleObject", {c.eax, mh::kInfinite});
    }
}

}  // namespace
