/*
 * Checks the guest lock that lets one host thread at a time run guest code, and the mod threads
 * built on it. The lock tests take it by hand and set real host threads against it, using short
 * pauses to give a rival the chance to get in where it should not. The thread tests hold it
 * through a fixture, create threads directly or through kernel32, and read TEBs, stacks and TLS
 * data out of guest memory. A created thread makes progress when the test's thread waits, since
 * that wait gives up the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "guest_code.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::callApi;
using modhost_test::countLogged;
using modhost_test::threadCalling;
using Clock = std::chrono::steady_clock;

// Sleeps the host thread without giving up the guest lock.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Blocks in lockGuest on a host thread of its own until it gets the lock; `in` tells.
struct Contender {
    // Declared before the thread, which starts as soon as it is constructed and writes to this
    // flag.
    std::atomic<bool> in{false};
    std::thread thread{[this] {
        mh::lockGuest();
        in = true;
        mh::unlockGuest();
    }};
    // Joins, so a test must have released the lock completely before its Contender goes out of
    // scope; otherwise the join never ends.
    ~Contender() { thread.join(); }
};

TEST(ModHostGuestLock, ThreeAcquisitionsAreFreedOnlyByTheThirdRelease) {
    mh::lockGuest();
    mh::lockGuest();
    mh::lockGuest();
    Contender other;
    mh::unlockGuest();
    mh::unlockGuest();
    pause(20);
    EXPECT_FALSE(other.in);
    mh::unlockGuest();
    other.thread.join();
    // The destructor joins again, and joining a thread that was already joined throws. An empty
    // thread gives it something to join.
    other.thread = std::thread([] {});
    EXPECT_TRUE(other.in);
}

TEST(ModHostGuestLock, AWaitWhosePredicateHoldsKeepsTheLock) {
    mh::lockGuest();
    Contender other;
    pause(10);
    // The predicate holds at the start, so the wait must return without letting go of the lock
    // even for a moment, although a rival is already queued.
    EXPECT_TRUE(mh::waitGuest([] { return true; }, 0));
    pause(20);
    EXPECT_FALSE(other.in);
    mh::unlockGuest();
}

TEST(ModHostGuestLock, AWaitThatTimesOutReturnsOnceTheLockIsFreeAtItsFormerDepth) {
    mh::lockGuest();
    mh::lockGuest();
    std::atomic<bool> held{false};
    // Cannot get the lock until the wait below releases both levels. It then keeps it for 120 ms,
    // well past the 50 ms timeout, so the wait can return only after the holder has finished.
    std::thread holder([&] {
        mh::lockGuest();
        held = true;
        pause(120);
        mh::unlockGuest();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(mh::waitGuest([] { return false; }, 50));
    EXPECT_TRUE(held);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
    holder.join();
    // Drops the depth from 2 to 1. If the wait had restored a single level, the lock would now be
    // free and the Contender would get in.
    mh::unlockGuest();
    Contender other;
    pause(20);
    EXPECT_FALSE(other.in);   // still held once
    mh::unlockGuest();
}

TEST(ModHostGuestLock, AYieldWithoutWaitersKeepsRunningAndWithOneLetsItIn) {
    mh::lockGuest();
    const auto start = Clock::now();
    mh::yieldGuest();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
    Contender other;
    // The rival's thread may not have reached the lock yet, so one yield could find nobody
    // waiting.
    while (!other.in) {
        pause(1);
        mh::yieldGuest();
    }
    mh::unlockGuest();
}

TEST(ModHostGuestLock, AReleaseByAThreadThatDoesNotHoldItIsIgnoredAndLogged) {
    std::thread([] { mh::unlockGuest(); }).join();   // at depth 0
    mh::lockGuest();
    std::thread([] { mh::unlockGuest(); }).join();   // not the owner
    // Both releases are logged, the one at depth 0 and the one by a thread that is not the owner.
    // The Contender below then shows that the owner kept the lock.
    EXPECT_EQ(countLogged("[modhost] the guest lock was released by a thread that does not hold it (ignored)\n"), 2);
    Contender other;
    pause(20);
    EXPECT_FALSE(other.in);
    mh::unlockGuest();
}

// The main processor belongs to the host thread that waits as the main guest thread: another
// one asking for it is stopped instead of sharing its registers.
TEST(ModHostGuestLock, TheMainProcessorIsNotLentWhileItsThreadWaits) {
    mh::lockGuest();
    std::atomic<bool> done{false};
    std::string fault;
    std::thread game([&] {
        mh::GuestLock held;
        try {
            mh::currentCpu();
        } catch (const mh::ModFault& e) {
            fault = e.what();
        }
        done = true;
    });
    // Waiting gives up the lock, which lets the other thread in while this one still counts as the
    // main guest thread. The fault text is read only after the join.
    mh::waitGuest([&] { return done.load(); }, mh::kInfinite);
    game.join();
    EXPECT_EQ(fault, "the main guest thread waits on another host thread; its processor is in use");
    EXPECT_EQ(&mh::currentCpu(), &mh::host().cpu);
    mh::unlockGuest();
}

struct ModHostThreads : testing::Test {
    mh::GuestLock held;
    mh::Host& h = mh::host();
    // The name appears in the log line written when a mod starts a thread.
    ModHostThreads() { h.modName = "Tester"; }
};

struct StackCase {
    u32 asked, taken;
};

TEST_F(ModHostThreads, StacksAreWholeMultiplesOf64KiBWithAGapBetween) {
    // Sizes are rounded up to 0x10000 with a minimum of 0x40000: 0x40001 becomes 0x50000 and
    // 0x123456 becomes 0x130000. With the gap of 0x10000, the second stack starts 0x50000 above
    // the first and the third 0x60000 above the second.
    const StackCase cases[] = {{0, 0x40000}, {0x40001, 0x50000}, {0x40000, 0x40000}, {0x123456, 0x130000}};
    u32 expectedBase = mh::kStacksStart;
    for (const StackCase& c : cases) {
        // Created suspended, so nothing ever runs at the placeholder address 0x1000.
        const u32 handle = mh::createThread(0x1000, 0, c.asked, true, nullptr);
        ASSERT_NE(handle, 0u);
        const u32 teb = mh::threadObjectOf(handle)->thread->teb;
        // In a 32-bit TEB, +8 holds the low end of the stack and +4 the high end.
        EXPECT_EQ(h.memory.rd32(teb + 8), expectedBase) << c.asked;
        EXPECT_EQ(h.memory.rd32(teb + 4) - h.memory.rd32(teb + 8), c.taken) << c.asked;
        expectedBase += c.taken + 0x10000;
    }
}

TEST_F(ModHostThreads, TheStackRegionHolds406SmallestThreads) {
    // A smallest stack and its gap take 0x50000 bytes, so 406 of them use 0x7EE0000. The next
    // creation reports failure as handle 0.
    for (int k = 0; k < 406; ++k) ASSERT_NE(mh::createThread(0x1000, 0, 0, true, nullptr), 0u) << k;
    EXPECT_EQ(mh::createThread(0x1000, 0, 0, true, nullptr), 0u);
}

TEST_F(ModHostThreads, AThreadSeesItsIdAndTebThroughFs) {
    ASSERT_NE(h.loadDll(std::string(MODHOST_DLLS) + "/threads.dll"), nullptr);
    const mh::Module& m = *h.moduleByName("threads.dll");
    const u32 out = h.alloc(20);
    EXPECT_EQ(h.cpu.call(m.exports.at("threadIdentity"), {out, 0}), 7u);
    EXPECT_EQ(h.memory.rd32(out), mh::kFirstThreadId);
    EXPECT_EQ(h.memory.rd32(out + 4), mh::kTebsStart);
    EXPECT_EQ(h.memory.rd32(out + 8), mh::kTebsStart + 0x1800);
    EXPECT_EQ(h.memory.rd32(out + 12), mh::kFirstThreadId);
    EXPECT_EQ(countLogged("[modhost] Tester starts a thread (1008) at "), 1);

    // Created suspended it runs nothing until resumed; ExitThread gives its code.
    h.memory.wr32(out, 0);
    // The second run hands this word back as its exit code, which the 9 below confirms.
    h.memory.wr32(out + 16, 9);
    EXPECT_EQ(h.cpu.call(m.exports.at("threadIdentity"), {out, 1}), 9u);
    // Thread ids go up by 4 and TEBs lie 0x2000 apart; the second thread gets new ones although
    // the first has ended.
    EXPECT_EQ(h.memory.rd32(out), mh::kFirstThreadId + 4);
    EXPECT_EQ(h.memory.rd32(out + 4), mh::kTebsStart + 0x2000);
}

TEST_F(ModHostThreads, ASuspendedThreadRunsNotEvenItsTlsCallbacksUntilResumed) {
    const mh::Module* m = h.loadDll(std::string(MODHOST_DLLS) + "/mod.dll");
    ASSERT_NE(m, nullptr);
    const u32 trace = m->exports.at("trace");
    // Flag 4 is CREATE_SUSPENDED. The start routine returns its own id, which makes the exit code
    // checked at the end.
    const u32 handle = callApi("CreateThread", {0, 0, threadCalling("GetCurrentThreadId"), 0, 4, 0});
    const u32 code = h.alloc(4);
    pause(20);
    // The two letters come from loading the DLL. The small t is added after ResumeThread, so the
    // thread's TLS callback has not run yet.
    EXPECT_EQ(h.memory.readString(trace, 16), "TM");
    EXPECT_EQ(callApi("GetExitCodeThread", {handle, code}), 1u);
    EXPECT_EQ(h.memory.rd32(code), mh::kStillActive);
    callApi("ResumeThread", {handle});
    EXPECT_EQ(callApi("WaitForSingleObject", {handle, mh::kInfinite}), 0u);
    EXPECT_EQ(h.memory.readString(trace, 16), "TMt");
    callApi("GetExitCodeThread", {handle, code});
    EXPECT_EQ(h.memory.rd32(code), mh::kFirstThreadId);
}

TEST_F(ModHostThreads, TlsDataReachesEveryTebAndItsIndexIsWritten) {
    // One thread exists before the DLL is loaded and one is made after it, so both ways for TLS
    // data to reach a TEB are covered.
    const u32 before = mh::createThread(0x1000, 0, 0, true, nullptr);
    const mh::Module* m = h.loadDll(std::string(MODHOST_DLLS) + "/mod.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(h.memory.rd32(m->exports.at("tlsIndex")), 0u);
    const u32 after = mh::createThread(0x1000, 0, 0, true, nullptr);
    for (const u32 teb : {mh::kMainTeb, mh::threadObjectOf(before)->thread->teb, mh::threadObjectOf(after)->thread->teb}) {
        // TEB +0x2C points to the array of TLS blocks, and this module's index is 0, so its block
        // is the first entry.
        const u32 block = h.memory.rd32(h.memory.rd32(teb + 0x2C));
        ASSERT_NE(block, 0u) << std::hex << teb;
        EXPECT_EQ(h.memory.readString(block, 8), "tls") << std::hex << teb;
        EXPECT_EQ(h.memory.rd64(block + 4), 0u);
        EXPECT_EQ(h.memory.rd32(block + 8), 0u);
    }
}

TEST_F(ModHostThreads, TlsSlotsRunOutAtSixtyFourAndAFreedOneComesBackCleared) {
    const u32 other = mh::threadObjectOf(mh::createThread(0x1000, 0, 0, true, nullptr))->thread->teb;
    for (u32 k = 0; k < 64; ++k) ASSERT_EQ(callApi("TlsAlloc"), k);
    EXPECT_EQ(callApi("TlsAlloc"), 0xFFFFFFFFu);
    callApi("TlsSetValue", {3, 0x33});
    // Offset 0xE10 is the TEB's array of 64 slots, which puts slot 3 at +12. The value is planted
    // directly because the other thread is suspended; TlsFree and TlsAlloc must clear it there
    // too, not just in the caller's TEB.
    h.memory.wr32(other + 0xE10 + 12, 0x44);
    EXPECT_EQ(callApi("TlsGetValue", {3}), 0x33u);
    callApi("TlsFree", {3});
    EXPECT_EQ(callApi("TlsAlloc"), 3u);
    EXPECT_EQ(callApi("TlsGetValue", {3}), 0u);
    EXPECT_EQ(h.memory.rd32(other + 0xE10 + 12), 0u);
    // Set to 5 beforehand, so the 0 read at the end shows that TlsGetValue itself resets the last
    // error, even for index 64, which is out of range.
    callApi("SetLastError", {5});
    EXPECT_EQ(callApi("TlsGetValue", {64}), 0u);
    EXPECT_EQ(callApi("GetLastError"), 0u);
}

// The test's own thread is no mod thread, so there is none to end. The call unwinds to its host
// caller as a ModFault instead.
TEST_F(ModHostThreads, ExitThreadOutsideAModThreadEndsOnlyTheEntry) {
    try {
        callApi("ExitThread", {3});
        ADD_FAILURE() << "ExitThread returned";
    } catch (const mh::ModFault& e) {
        EXPECT_STREQ(e.what(), "ExitThread(3) outside a mod thread");
    }
}

TEST_F(ModHostThreads, AFaultEndsOnlyItsThread) {
    const u32 handle = mh::createThread(0x1000, 0, 0, false, nullptr);   // nothing is mapped there
    // The result 0 means the thread's handle became signalled: a fault ends the thread as a return
    // would, and the waiting thread goes on.
    EXPECT_EQ(callApi("WaitForSingleObject", {handle, mh::kInfinite}), 0u);
    EXPECT_EQ(countLogged("[modhost] a mod thread (1008) stopped: jump to 00001000, where nothing is\n"), 1);
}

}  // namespace
