// Scheduling order: ready order, preemption points, priorities, sleep and wake-up, joins,
// thread ends and the interrupts a last sleeper runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/core/boot.h"
#include "runtime/core/irq.h"
#include "runtime/core/sched.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;
using namespace rt::sched;
using Notes = std::vector<std::string>;

u32 field32(int i, u32 offset) { return rt::rd32(threadAddr(i) + offset); }
// The state is a 16-bit field, unlike the words read through field32.
u32 stateOf(int i) { return rt::rd16(threadAddr(i) + kThreadState); }

// Waits (bounded) until the log holds the text: host threads of ended threads unwind on
// their own time.
bool eventually(const std::string& text) {
    // Gives up after 2000 rounds of about 1 ms, so a missing note fails the test instead of
    // hanging it.
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& n : notes())
            if (n == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Writes its text when the body's stack is destroyed, which shows that the host thread really
// unwound, even when the guest thread was ended from outside or by a call that does not return.
struct Unwound {
    std::string text;
    ~Unwound() { note(text); }
};

struct Sched : ::testing::Test {
    void SetUp() override { boot(); }
    void TearDown() override { EXPECT_EQ(sectionViolations(), 0); }
    GuestSection section;   // the test body is the boot thread's guest code
};

TEST_F(Sched, EqualPrioritiesRunFirstComeAndAWokenThreadGoesBehind) {
    u32 a = entry([](Ctx&) {
        note("A1");
        os("OSSleepThread", {kQueueA});
        note("A2");
    });
    u32 b = entry([](Ctx&) {
        note("B1");
        os("OSWakeupThread", {kQueueA});
        note("B2");
    });
    u32 c = entry([](Ctx&) { note("C1"); });
    create(0, a, 20);
    create(1, b, 20);
    create(2, c, 20);
    // All three have the larger number 20, so the boot thread at 16 keeps the CPU and nothing runs
    // yet. The result 1 is the suspend count before the resume.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(os("OSResumeThread", {threadAddr(i)}), 1u);
    note("boot");
    // The first join gives the CPU away. A sleeps, B runs and wakes A, but C has been ready for
    // longer, so the order is B2, C1, A2.
    for (int i = 0; i < 3; ++i) os("OSJoinThread", {threadAddr(i), 0});
    EXPECT_EQ(notes(), (Notes{"boot", "A1", "B1", "B2", "C1", "A2"}));
}

enum class ResumeFrom { Thread, Disabled, Interrupt };

struct ResumeCase {
    const char* name;
    u32 priority;
    ResumeFrom from;
    Notes expected;
};

TEST_F(Sched, ResumeSwitchesAtOnceOnlyToASmallerNumberOutsideInterruptsAndDisabling) {
    // The boot thread has priority 16. A resumed thread at 8 takes over inside the call, while one
    // at 16 or 24 waits until the join blocks the boot thread. With the scheduler disabled the
    // switch moves into OSEnableScheduler, and inside an interrupt it moves to the end of the
    // service.
    const ResumeCase cases[] = {
        {"smaller number", 8, ResumeFrom::Thread, {"U", "after resume", "joined"}},
        {"equal number", kBootPriority, ResumeFrom::Thread, {"after resume", "U", "joined"}},
        {"larger number", 24, ResumeFrom::Thread, {"after resume", "U", "joined"}},
        {"scheduler disabled", 8, ResumeFrom::Disabled, {"after resume", "U", "after enable", "joined"}},
        {"inside an interrupt", 8, ResumeFrom::Interrupt, {"closure end", "U", "after resume", "joined"}},
    };
    int i = 0;
    for (const ResumeCase& k : cases) {
        SCOPED_TRACE(k.name);
        size_t before = notes().size();
        // Kept because create() below already advances i, and the later calls need this thread's
        // address.
        u32 t = threadAddr(i);
        create(i++, entry([](Ctx&) { note("U"); }), k.priority);
        switch (k.from) {
        case ResumeFrom::Thread:
            os("OSResumeThread", {t});
            note("after resume");
            break;
        case ResumeFrom::Disabled:
            os("OSDisableScheduler");
            os("OSResumeThread", {t});
            note("after resume");
            os("OSEnableScheduler");
            note("after enable");
            break;
        case ResumeFrom::Interrupt:
            released([t] {
                queueInterrupt([t](Ctx&) {
                    GuestSection s;
                    // The closure itself counts as guest code, so its scheduler call must step out
                    // of the section like any other.
                    released([t] { resumeThread(t); });
                    note("closure end");
                });
            });
            // The safe point at which the closure runs. U is noted before poll returns, because
            // the switch follows directly once the closure has ended.
            released([] { rt::g_gameCtx.poll(); });
            note("after resume");
            break;
        }
        os("OSJoinThread", {t, 0});
        note("joined");
        Notes got = notes();
        EXPECT_EQ(Notes(got.begin() + static_cast<long>(before), got.end()), k.expected);
    }
}

TEST_F(Sched, PrioritiesAbove31AreRefused) {
    struct Case {
        u32 priority;
        u32 result;
    };
    // 31 is the last accepted value. The comparison must not be signed, or 0xFFFFFFFF would pass
    // as -1.
    const Case cases[] = {{0, 1}, {31, 1}, {32, 0}, {0xFFFFFFFF, 0}};
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.priority);
        // Fills the record with a known pattern, so that a refused create can be shown to have
        // left the priority field untouched.
        std::memset(rt::hostp(threadAddr(i)), 0xAB, kThreadRecordSize);
        EXPECT_EQ(create(i, entry([](Ctx&) { note("ran"); }), k.priority), k.result);
        if (k.result) {
            EXPECT_EQ(stateOf(i), kStateReady);
            EXPECT_EQ(field32(i, kThreadSuspend), 1u);
            EXPECT_EQ(field32(i, kThreadPriority), k.priority);
        } else {
            EXPECT_EQ(field32(i, kThreadPriority), 0xABABABABu);
        }
        ++i;
    }
    // Created suspended: even priority 0 waits for its resume.
    os("OSSetThreadPriority", {kBootThread, 20});
    EXPECT_TRUE(notes().empty());
    // A refused change returns 0 and keeps the old value, so thread 1 still has the 31 it was
    // created with.
    EXPECT_EQ(os("OSSetThreadPriority", {threadAddr(1), 32}), 0u);
    EXPECT_EQ(field32(1, kThreadPriority), 31u);
    EXPECT_EQ(os("OSSetThreadPriority", {threadAddr(1), 30}), 1u);
    EXPECT_EQ(field32(1, kThreadBasePriority), 30u);
    // Priority 0 beats the boot thread's 20, so the body runs inside this call. Thread 1 is never
    // resumed, which leaves a single note.
    os("OSResumeThread", {threadAddr(0)});
    EXPECT_EQ(notes(), Notes{"ran"});
}

TEST_F(Sched, WakeUpMakesTheQueueReadyInQueueOrderAndEmptiesIt) {
    const char* names[] = {"C", "A", "B"};
    for (int i = 0; i < 3; ++i) {
        std::string n = names[i];
        create(i, entry([n](Ctx&) {
                   note(n + " sleeps");
                   os("OSSleepThread", {kQueueA});
                   note(n + " woke");
               }),
               10);
        // Priority 10 beats the boot thread's 16, so each resume runs the thread up to its sleep.
        // The queue is therefore built in the order 0, 1, 2.
        os("OSResumeThread", {threadAddr(i)});
    }
    // The queue's first word is its head and the second its tail; the thread records carry the
    // links between them. Thread 1 in the middle must point back to 0 and on to 2.
    EXPECT_EQ(rt::rd32(kQueueA), threadAddr(0));
    EXPECT_EQ(rt::rd32(kQueueA + 4), threadAddr(2));
    EXPECT_EQ(field32(1, kThreadPrev), threadAddr(0));
    EXPECT_EQ(field32(1, kThreadNext), threadAddr(2));
    EXPECT_EQ(field32(1, kThreadQueue), kQueueA);
    EXPECT_EQ(stateOf(1), kStateWaiting);
    // All three outrank the boot thread, so they run to their ends, in the order they slept,
    // before this call returns.
    os("OSWakeupThread", {kQueueA});
    note("boot");
    EXPECT_EQ(notes(), (Notes{"C sleeps", "A sleeps", "B sleeps", "C woke", "A woke", "B woke", "boot"}));
    EXPECT_EQ(rt::rd32(kQueueA), 0u);
    EXPECT_EQ(rt::rd32(kQueueA + 4), 0u);
    for (int i = 0; i < 3; ++i) {
        // Stale links in a record would corrupt whichever queue the thread joined next, so all
        // three fields must be cleared.
        EXPECT_EQ(field32(i, kThreadQueue), 0u);
        EXPECT_EQ(field32(i, kThreadNext), 0u);
        EXPECT_EQ(field32(i, kThreadPrev), 0u);
    }
}

TEST_F(Sched, SleepingWithTheSchedulerDisabledStillGivesTheCpuAway) {
    create(0, entry([](Ctx&) {
               // The disabling outlasts the thread's own turn: it still holds while A sleeps and
               // the boot thread runs.
               os("OSDisableScheduler");
               note("A sleeps");
               os("OSSleepThread", {kQueueA});
               note("A woke");
               os("OSEnableScheduler");
           }),
           10);
    os("OSResumeThread", {threadAddr(0)});
    note("boot runs");
    os("OSWakeupThread", {kQueueA});   // disabled: no switch
    note("boot after wake");
    // Blocking is the one way left to reach A, since the scheduler is still disabled. A then
    // enables it again after waking.
    os("OSJoinThread", {threadAddr(0), 0});
    EXPECT_EQ(notes(), (Notes{"A sleeps", "boot runs", "boot after wake", "A woke"}));
}

enum class End { Exit, Return, CancelAsleep, LaterExit };

struct JoinCase {
    const char* name;
    u32 attr;
    u32 priority;
    End end;
    u32 stateBeforeJoin;
    u32 value;
};

TEST_F(Sched, JoinOfEndedAndCancelledThreads) {
    // Threads at priority 10 end or fall asleep inside the resume. The one at 24 is still ready
    // when the join starts, so the join has to wait for it. A detached thread goes straight to
    // kStateNone when it ends, yet its value can still be read here.
    const JoinCase cases[] = {
        {"exited", 0, 10, End::Exit, kStateEnded, 7},
        {"returned from its entry", 0, 10, End::Return, kStateEnded, 0x1234},
        {"detached and exited", 1, 10, End::Exit, kStateNone, 7},
        {"cancelled while asleep", 0, 10, End::CancelAsleep, kStateEnded, 0},
        {"still running at the join", 0, 24, End::LaterExit, kStateReady, 42},
    };
    int i = 0;
    for (const JoinCase& k : cases) {
        SCOPED_TRACE(k.name);
        End end = k.end;
        std::string unwound = std::string(k.name) + " unwound";
        create(i, entry([end, unwound](Ctx& c) {
                   Unwound guard{unwound};
                   switch (end) {
                   case End::Exit: os("OSExitThread", {7}); break;
                   // The value left in r3 when the entry returns becomes the thread's exit value.
                   case End::Return: c.r[3] = 0x1234; break;
                   case End::CancelAsleep: os("OSSleepThread", {kQueueB}); break;
                   case End::LaterExit: os("OSExitThread", {42}); break;
                   }
               }),
               k.priority, k.attr);
        os("OSResumeThread", {threadAddr(i)});
        if (end == End::CancelAsleep) {
            EXPECT_EQ(rt::rd32(kQueueB), threadAddr(i));
            os("OSCancelThread", {threadAddr(i)});
            EXPECT_EQ(rt::rd32(kQueueB), 0u);   // unlinked from the queue it slept on
        }
        EXPECT_EQ(stateOf(i), k.stateBeforeJoin);
        const u32 out = 0x80008000;
        // A marker no case produces, so that the 0 of a cancelled thread is seen to be written and
        // not just left over.
        rt::wr32(out, 0xFFFFFFFF);
        EXPECT_EQ(os("OSJoinThread", {threadAddr(i), out}), 1u);
        EXPECT_EQ(rt::rd32(out), k.value);
        EXPECT_EQ(stateOf(i), kStateNone);
        // The join waits for the guest thread's end, not for its host thread to unwind, so the
        // note may arrive a little later.
        EXPECT_TRUE(eventually(unwound));
        ++i;
    }
    // Without a place for the value the join writes nothing.
    rt::wr32(0, 0x5A5A5A5A);
    // Thread 0 was already joined in the loop and is in kStateNone, but joining it again still
    // returns 1.
    EXPECT_EQ(os("OSJoinThread", {threadAddr(0), 0}), 1u);
    EXPECT_EQ(rt::rd32(0), 0x5A5A5A5Au);
}

TEST_F(Sched, TheLastSleeperRunsTheQueuedInterruptsOnItsOwnHostThread) {
    rt::g_gameCtx.msr = 0;   // queued, not serviced
    std::thread::id ranOn;
    bool inside = false;
    bool onIrqCtx = false;
    released([&] {
        // Nothing else is ready when the boot thread sleeps, so the sleep itself must service the
        // queue, even though EE is off in the context. Otherwise nobody could wake the thread
        // again.
        queueInterrupt([&](Ctx& c) {
            GuestSection s;
            ranOn = std::this_thread::get_id();
            inside = inInterrupt();
            // The closure's argument and the context that scheduler calls find through
            // currentCtx() must both be the interrupt context, or calls made in a closure would
            // overwrite the sleeper's registers.
            onIrqCtx = currentCtx() == &rt::g_irqCtx && &c == &rt::g_irqCtx;
            note("closure");
            released([] { wakeupThread(kQueueA); });
        });
    });
    note("boot sleeps");
    os("OSSleepThread", {kQueueA});
    note("boot woke");
    EXPECT_EQ(notes(), (Notes{"boot sleeps", "closure", "boot woke"}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(inside);
    EXPECT_TRUE(onIrqCtx);
    EXPECT_FALSE(inInterrupt());
}

TEST_F(Sched, CreatingOverAnExistingRecordEndsItsHostThreadAndStartsSuspended) {
    create(0, entry([](Ctx&) {
               Unwound guard{"old unwound"};
               os("OSSleepThread", {kQueueA});
               note("old woke");
           }),
           10);
    os("OSResumeThread", {threadAddr(0)});
    // Held only to compare addresses later. Its host thread may have freed it by then, so it must
    // not be dereferenced.
    GuestThread* old = g_threads.at(threadAddr(0));
    EXPECT_EQ(rt::rd32(kQueueA), threadAddr(0));
    EXPECT_EQ(create(0, entry([](Ctx&) { note("new"); }), 10), 1u);
    // The old record belongs to its host thread now, which frees it as it unwinds.
    EXPECT_TRUE(eventually("old unwound"));
    EXPECT_NE(g_threads.at(threadAddr(0)), old);
    // Replacing the record must also take the old sleeper off kQueueA, or the queue would lead to
    // a record that now describes another thread.
    EXPECT_EQ(rt::rd32(kQueueA), 0u);
    EXPECT_EQ(field32(0, kThreadSuspend), 1u);
    // The queue is empty, so this wakes nobody. The new thread stays suspended until its resume,
    // and "old woke" is never written.
    os("OSWakeupThread", {kQueueA});
    os("OSResumeThread", {threadAddr(0)});
    EXPECT_EQ(notes(), (Notes{"old unwound", "new"}));
}

TEST_F(Sched, ACancelledSleeperLeavesTheMiddleOfItsQueue) {
    for (int i = 0; i < 3; ++i) {
        create(i, entry([](Ctx&) { os("OSSleepThread", {kQueueA}); }), 10);
        os("OSResumeThread", {threadAddr(i)});
    }
    // Thread 1 sits between two sleepers, so both neighbours must be relinked to each other while
    // the head and the tail stay as they are.
    os("OSCancelThread", {threadAddr(1)});
    EXPECT_EQ(rt::rd32(kQueueA), threadAddr(0));
    EXPECT_EQ(rt::rd32(kQueueA + 4), threadAddr(2));
    EXPECT_EQ(field32(0, kThreadNext), threadAddr(2));
    EXPECT_EQ(field32(2, kThreadPrev), threadAddr(0));
    EXPECT_EQ(field32(1, kThreadQueue), 0u);
    EXPECT_EQ(os("OSJoinThread", {threadAddr(1), 0}), 1u);
    EXPECT_EQ(field32(1, kThreadSuspend), 0u);   // keeps its suspend count
}

TEST_F(Sched, AnEndInsideAnInterruptTakesEffectWhenTheServiceEnds) {
    struct Case {
        const char* name;
        bool cancel;
        u32 value;
    };
    const Case cases[] = {{"exit", false, 5}, {"cancel", true, 0}};
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        size_t before = notes().size();
        bool cancel = k.cancel;
        create(i, entry([cancel](Ctx& c) {
                   // Read while the thread itself runs. During interrupt service the current
                   // thread is a different one, so the closure has to be handed the address.
                   u32 self = rt::rd32(kCurrentThreadWord);
                   released([cancel, self] {
                       queueInterrupt([cancel, self](Ctx&) {
                           GuestSection s;
                           note("closure");
                           // Both calls come back here, because a thread cannot be unwound in the
                           // middle of a service. The end is only recorded, which is why "closure
                           // after end" is still noted.
                           released([cancel, self] { cancel ? cancelThread(self) : exitThread(5); });
                           note("closure after end");
                       });
                   });
                   note("polling");
                   // The service runs inside this poll, and the recorded end takes effect before
                   // it returns, so "never" is not written. The join then reads 5 for the exit and
                   // 0 for the cancel.
                   released([&c] { c.poll(); });
                   note("never");
               }),
               8);
        os("OSResumeThread", {threadAddr(i)});
        const u32 out = 0x80008000;
        os("OSJoinThread", {threadAddr(i), out});
        note("joined " + std::to_string(rt::rd32(out)));
        Notes got = notes();
        EXPECT_EQ(Notes(got.begin() + static_cast<long>(before), got.end()),
                  (Notes{"polling", "closure", "closure after end", "joined " + std::to_string(k.value)}));
        ++i;
    }
}

TEST_F(Sched, ReleasingTheCpu) {
    // Without a guest thread, and inside an interrupt, only the function runs.
    bool ran = false;
    // A plain host thread has no guest thread to give up, so the function is simply called.
    std::thread([&] { withCpuReleased([&] { ran = true; }); }).join();
    EXPECT_TRUE(ran);
    // EE is off while the closure is queued and goes on just before the poll, so the closure runs
    // at that poll and not earlier.
    rt::g_gameCtx.msr = 0;
    GuestThread* currentInside = nullptr;
    released([&] {
        queueInterrupt([&](Ctx&) {
            withCpuReleased([&] { currentInside = g_current; });
        });
    });
    rt::g_gameCtx.msr = 0x8000;
    released([] { rt::g_gameCtx.poll(); });
    // During a service g_current is the idle thread, and withCpuReleased must leave it that way
    // instead of handing the CPU over.
    EXPECT_EQ(currentInside, &g_idleThread);

    // While the only thread waits without the CPU, a raised interrupt runs on the raiser.
    std::thread::id raiser, ranOn;
    released([&] {
        // The boot thread keeps waiting in device.join() and so cannot service anything itself.
        // The raiser finds the CPU free and runs the closure before queueInterrupt returns, so
        // ranOn is set once the join is done.
        withCpuReleased([&] {
            std::thread device([&] {
                raiser = std::this_thread::get_id();
                queueInterrupt([&](Ctx&) { ranOn = std::this_thread::get_id(); });
            });
            device.join();
        });
    });
    EXPECT_EQ(ranOn, raiser);
    // Coming back from the release must make the boot thread current again.
    EXPECT_EQ(g_current, g_threads.at(kBootThread));

    // A thread cancelled while it waits keeps its ended state, so its joiner returns.
    std::atomic<bool> go{false};
    create(0, entry([&go](Ctx&) {
               Unwound guard{"waiter unwound"};
               released([&go] {
                   withCpuReleased([&go] {
                       while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   });
               });
               note("never");
           }),
           8);
    // Priority 8 runs at once and then gives up the CPU inside withCpuReleased, so the boot thread
    // continues while the host function is still looping on go.
    os("OSResumeThread", {threadAddr(0)});
    EXPECT_EQ(stateOf(0), kStateWaiting);
    os("OSCancelThread", {threadAddr(0)});
    // Set only after the cancel, so the waiter finds itself cancelled when its function returns.
    // It unwinds from there and never reaches the note that follows.
    go = true;
    EXPECT_EQ(os("OSJoinThread", {threadAddr(0), 0}), 1u);
    EXPECT_TRUE(eventually("waiter unwound"));
    EXPECT_EQ(stateOf(0), kStateNone);
    EXPECT_EQ(notes(), Notes{"waiter unwound"});
}

TEST_F(Sched, DumpListsTheThreads) {
    // Never resumed, so the dump must show it with suspend 1 and started 0 beside the running boot
    // thread.
    create(0, entry([](Ctx&) {}), 12);
    testing::internal::CaptureStdout();
    dump();
    // Capturing ends before the checks, so that their own failure messages are printed normally.
    std::string out = testing::internal::GetCapturedStdout();
    // The expected strings include the line ends, so an extra field at the end of a dump line
    // would fail the match.
    EXPECT_NE(out.find("[sched] running 80100000, 0 interrupts queued, pending flag 0, scheduler-disable 0\n"),
              std::string::npos);
    EXPECT_NE(out.find("  thread 80100000 state 2 suspend 0 prio 16 msr.EE 1 started 1 cancelled 0\n"),
              std::string::npos);
    EXPECT_NE(out.find("  thread 80110000 state 1 suspend 1 prio 12 msr.EE 1 started 0 cancelled 0\n"),
              std::string::npos);
}

}  // namespace
