// Interrupt service in translated code: a device thread raises interrupts while the boot
// thread runs module loops that poll on their back edges; external interrupts enabled by
// mtmsr or the OS handlers; interrupts before the thread set-up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/core/boot.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/sched.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;
using namespace rt::sched;
using Notes = std::vector<std::string>;

constexpr u32 kRetrace = 24;
constexpr u32 kStopWord = 0x80008100;
constexpr u32 kCounter = 0x80008104;

// Set in SetUp before a device thread starts, so the other threads can compare against it without
// a lock.
std::thread::id s_cpuThread;
std::atomic<int> s_hostFnRuns{0};
std::atomic<int> s_hostFnElsewhere{0};

void retraceStatus() {
    s_hostFnRuns.fetch_add(1);
    if (std::this_thread::get_id() != s_cpuThread) s_hostFnElsewhere.fetch_add(1);
}

u32 irqLogCount() { return rt::rd32(kIrqLog); }

struct Irq : ::testing::Test {
    void SetUp() override {
        boot();
        s_cpuThread = std::this_thread::get_id();
        // The table holds one word per interrupt number, so number 24 sits 0x60 bytes in.
        rt::wr32(kIrqHandlerTable + 4 * kRetrace, kIrqHandler);
    }
    void TearDown() override { EXPECT_EQ(sectionViolations(), 0); }
    u32 run(u32 fn, std::initializer_list<u32> args) {
        u32 r3 = 0;
        // The test thread is counted out during the call, so closures serviced inside it can open
        // their own sections and be checked against other threads.
        released([&] { r3 = rt::callGuest(rt::g_gameCtx, fn, args); });
        return r3;
    }
    GuestSection section;
};

// What each queued closure saw.
struct Seen {
    // Filled without a lock, which relies on the rule under test: closures run one after another
    // on the CPU holder's thread.
    std::vector<int> order;
    int elsewhere = 0;      // ran off the CPU holder's thread
    int withoutEE = 0;      // ran while the interrupted context had EE off
    int outsideInterrupt = 0;
};

void raiseMixed(Seen& seen, int first, int count) {
    for (int k = first; k < first + count; ++k) {
        // Odd numbers take the guest handler path through the table, even ones a host closure. An
        // even count therefore splits in half: 400 gives 200 of each.
        if (k % 2) {
            rt::raiseInterrupt(kRetrace, retraceStatus);
        } else {
            queueInterrupt([&seen, k](Ctx& c) {
                GuestSection s;
                seen.order.push_back(k);
                if (std::this_thread::get_id() != s_cpuThread) ++seen.elsewhere;
                // Two contexts are checked: the interrupted one must still have EE set, while the
                // closure's own must have msr 0.
                if (!(rt::g_gameCtx.msr & 0x8000)) ++seen.withoutEE;
                if (!inInterrupt() || c.msr != 0) ++seen.outsideInterrupt;
            });
        }
        // Short pauses spread the raises over many passes of the guest loop instead of queuing
        // them in one burst.
        if (k % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

std::vector<int> evens(int first, int count) {
    std::vector<int> v;
    for (int k = first; k < first + count; ++k)
        if (k % 2 == 0) v.push_back(k);
    return v;
}

TEST_F(Irq, ClosuresRunOnlyOnTheCpuHolderWithEESetInQueueOrderEachOnce) {
    Seen seen;
    constexpr int kCount = 400;
    // External interrupts off: the loop polls on every back edge, nothing runs.
    rt::g_gameCtx.msr = 0;
    rt::wr32(kStopWord, 0);
    std::thread device([&] {
        raiseMixed(seen, 0, kCount);
        // Written directly by the device thread, because with EE off a queued closure would not
        // run and the loop would never stop.
        rt::wr32(kStopWord, 1);
    });
    run(kSpin, {kStopWord, kCounter});
    device.join();
    EXPECT_GT(rt::rd32(kCounter), 0u);
    EXPECT_TRUE(seen.order.empty());
    EXPECT_EQ(irqLogCount(), 0u);
    EXPECT_EQ(g_interrupts.size(), static_cast<size_t>(kCount));

    // mtmsr turning EE on services the queue before the next instruction.
    EXPECT_EQ(run(kEnableByMtmsr, {0, kIrqLog}), static_cast<u32>(kCount / 2));
    EXPECT_EQ(seen.order, evens(0, kCount));

    // EE on: interrupts raised while the loop runs are serviced at its back edges.
    rt::wr32(kStopWord, 0);
    std::thread device2([&] {
        raiseMixed(seen, kCount, kCount);
        // Queue order makes this the last closure to run, so the loop cannot stop before the 400
        // interrupts ahead of it have been serviced.
        queueInterrupt([](Ctx&) { rt::wr32(kStopWord, 1); });
    });
    run(kSpin, {kStopWord, kCounter});
    device2.join();
    EXPECT_EQ(seen.order, evens(0, 2 * kCount));
    EXPECT_EQ(irqLogCount(), static_cast<u32>(kCount));
    // The first word of the log is the count and the interrupt numbers follow, so entry 0 is at
    // offset 4 and entry 1 at offset 8.
    for (u32 i = 0; i < irqLogCount(); ++i) ASSERT_EQ(rt::rd32(kIrqLog + 4 + 4 * i), kRetrace);
    EXPECT_EQ(s_hostFnRuns.load(), kCount);
    EXPECT_EQ(s_hostFnElsewhere.load(), 0);
    EXPECT_EQ(seen.elsewhere, 0);
    EXPECT_EQ(seen.withoutEE, 0);
    EXPECT_EQ(seen.outsideInterrupt, 0);
    // The two rounds run 400 even-numbered closures, each opening a section, and the fixture's own
    // section comes on top.
    EXPECT_GT(sectionEntries(), kCount);
}

TEST_F(Irq, EnablingExternalInterruptsServicesAPendingOneAtOnce) {
    struct Case {
        const char* name;
        u32 fn;
        u32 r3;
    };
    const Case cases[] = {
        {"mtmsr", kEnableByMtmsr, 0},
        {"OSEnableInterrupts", kEnableByOS, 0},
        {"OSRestoreInterrupts(1)", kRestoreByOS, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rt::g_gameCtx.msr = 0;
        u32 before = irqLogCount();
        // With EE off the raise only queues, so the log must not move until the guest function
        // enables interrupts.
        released([] { rt::raiseInterrupt(kRetrace, nullptr); });
        EXPECT_EQ(irqLogCount(), before);
        // The function reads the log count right after enabling; before + 1 shows that the service
        // took place inside the call and not at some later poll.
        EXPECT_EQ(run(k.fn, {k.r3, kIrqLog}), before + 1);
        EXPECT_TRUE(rt::g_gameCtx.msr & 0x8000);
    }
}

TEST_F(Irq, InterruptMaskingHandlers) {
    rt::g_gameCtx.msr = 0x8000;
    released([] { rt::raiseInterrupt(kRetrace, nullptr); });   // pending, not yet at a safe point
    // Each of these handlers returns the former EE state as 1 or 0. EE was on here, so the result
    // is 1, and the pending interrupt stays queued because EE is now off.
    EXPECT_EQ(os("OSRestoreInterrupts", {0}), 1u);
    EXPECT_EQ(rt::g_gameCtx.msr & 0x8000, 0u);
    EXPECT_EQ(g_interrupts.size(), 1u);
    EXPECT_EQ(os("OSDisableInterrupts"), 0u);
    EXPECT_EQ(os("OSEnableInterrupts"), 0u);   // services it
    EXPECT_EQ(irqLogCount(), 1u);
    EXPECT_EQ(os("OSDisableInterrupts"), 1u);
    EXPECT_EQ(rt::g_gameCtx.msr & 0x8000, 0u);
    released([] { rt::raiseInterrupt(kRetrace, nullptr); });
    EXPECT_EQ(os("OSRestoreInterrupts", {1}), 0u);   // services it before returning
    EXPECT_EQ(irqLogCount(), 2u);
    EXPECT_EQ(g_interrupts.size(), 0u);
    // The flag must drop along with the queue; it is a separate word from g_interrupts and has to
    // agree with it.
    EXPECT_EQ(*rt::g_irqPendingPtr, 0u);
}

TEST_F(Irq, AClosureQueuedByAClosureRunsInTheSamePass) {
    Notes seen;
    released([&] {
        queueInterrupt([&](Ctx&) {
            seen.push_back("first");
            queueInterrupt([&](Ctx&) { seen.push_back("queued by first"); });
            seen.push_back("first end");
        });
        queueInterrupt([&](Ctx&) { seen.push_back("second"); });
    });
    // The loop's back edges service the queue. The nested closure goes to the tail, behind
    // "second", and does not interrupt the closure that queued it.
    run(kSpinFor, {2});
    EXPECT_EQ(seen, (Notes{"first", "first end", "second", "queued by first"}));
}

TEST_F(Irq, AThreadWokenByAHandlerTakesTheCpuOnlyWhenMoreUrgentAndNotDisabled) {
    struct Case {
        const char* name;
        u32 priority;
        bool disabled;
        Notes expected;
    };
    const Case cases[] = {
        {"more urgent", 8, false, {"T woke", "after service"}},
        {"equal", kBootPriority, false, {"after service", "T woke"}},
        {"more urgent, scheduler disabled", 8, true, {"after service", "T woke"}},
    };
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        size_t before = notes().size();
        // Created at priority 8 so that the resume runs it at once, ahead of the boot thread at
        // 16, and it is asleep on kQueueA before the test goes on.
        create(i, entry([](Ctx&) {
                   os("OSSleepThread", {kQueueA});
                   note("T woke");
               }),
               8);
        os("OSResumeThread", {threadAddr(i)});   // runs and sleeps
        // The priority under test is set only now, while the thread sleeps. Had it started at 16,
        // the resume would not have let it reach its sleep.
        os("OSSetThreadPriority", {threadAddr(i), k.priority});
        if (k.disabled) os("OSDisableScheduler");
        released([] { queueInterrupt([](Ctx&) { wakeupThread(kQueueA); }); });
        run(kSpinFor, {2});
        note("after service");
        if (k.disabled) os("OSEnableScheduler");
        // Blocks the boot thread, which is what finally lets the equal-priority thread run and
        // write its note.
        os("OSJoinThread", {threadAddr(i), 0});
        Notes got = notes();
        EXPECT_EQ(Notes(got.begin() + static_cast<long>(before), got.end()), k.expected);
        ++i;
    }
}

// Before the game's thread set-up the game thread runs alone: an interrupt from a device
// waits for the game thread's next safe point instead of running on the device thread.
TEST(IrqBeforeBoot, QueuedUntilTheGameThreadsSafePoint) {
    // Only the module is loaded. The Irq fixture is not used here because its SetUp would run
    // __OSThreadInit.
    loadModule();
    std::thread::id ranOn;
    std::thread device([&] { queueInterrupt([&](Ctx& c) { ranOn = std::this_thread::get_id(), c.r[3] = 0; }); });
    device.join();
    // A default-constructed id stands for no thread, so the closure has not run although the
    // device thread has already finished.
    EXPECT_EQ(ranOn, std::thread::id());
    EXPECT_EQ(g_interrupts.size(), 1u);
    rt::g_gameCtx.msr = 0x8000;
    rt::g_gameCtx.r[1] = 0x80300000;
    rt::callGuest(rt::g_gameCtx, kSpinFor, {3});
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Still null, because no guest thread was set up; the interrupt was serviced all the same, on
    // an interrupt stack that exists by then.
    EXPECT_EQ(g_current, nullptr);
    EXPECT_NE(g_irqStackTop, 0u);
}

}  // namespace
