// Eight guest threads sleep, wake, suspend and resume each other, change priorities and
// run polling module loops, while a device thread raises an interrupt every 100 us and a
// periodic alarm fires every millisecond; the boot thread joins and re-creates them. A
// watchdog prints the scheduler dump and fails the run when it hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/alarm.h"
#include "runtime/core/boot.h"
#include "runtime/core/cpu.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"
#include "runtime/core/stall.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;
using namespace rt::sched;

// Mixes real host threads with guest threads to look for lost wakeups, lost interrupts and
// deadlocks. The boot thread starts the workers and sleeps on queue B; the periodic alarm wakes it
// and the workers on queue A, so progress depends on that alarm. Each time round, the boot thread
// joins the workers that have ended, checks their exit value and starts them again. At the end it
// joins every worker before it stops the device and the alarm, and then compares the counters.
constexpr int kWorkers = 8;
constexpr u32 kRetrace = 24;
constexpr u32 kAlarm = 0x80007000;

// The counters are atomic because the watchdog and device host threads use them while guest
// threads and handlers are running.
std::atomic<long> s_raised{0};
std::atomic<long> s_served{0};
std::atomic<long> s_alarms{0};
std::atomic<long> s_ops{0};

int seconds() {
    const char* text = platform::getEnv("ZPRX_STRESS_SECONDS");
    // Unset means 3 seconds. Text that is not a number gives 0 from atoi and is raised to 1, so
    // the run never has zero length.
    return text ? std::max(1, std::atoi(text)) : 3;
}

// Gives 10 to 20 inclusive.
u32 randomPriority(std::mt19937& rng) { return 10 + rng() % 11; }

// One worker's life: a random number of random operations, then it returns or exits with
// its index, having resumed every thread it suspended.
void work(Ctx& c, int self) {
    // The operation count goes into the seed so that a re-created worker takes a different path
    // from its earlier life; runs are therefore not repeatable.
    std::mt19937 rng(static_cast<unsigned>(self * 7919 + s_ops.load()));
    std::deque<u32> suspended;
    int steps = 20 + static_cast<int>(rng() % 200);
    for (int n = 0; n < steps; ++n) {
        s_ops.fetch_add(1);
        u32 other = threadAddr(static_cast<int>(rng() % kWorkers));
        switch (rng() % 8) {
        case 0: os("OSSleepThread", {kQueueA}); break;
        case 1: os("OSWakeupThread", {kQueueA}); break;
        case 2:
            // A worker never suspends itself, since its list of threads to resume would be stuck
            // with it. The same thread may be listed more than once, with one resume owed for each
            // entry.
            if (other != threadAddr(self)) {
                os("OSSuspendThread", {other});
                suspended.push_back(other);
            }
            break;
        case 3:
            if (!suspended.empty()) {
                os("OSResumeThread", {suspended.front()});
                suspended.pop_front();
            }
            break;
        case 4: os("OSSetThreadPriority", {rng() % 2 ? threadAddr(self) : other, randomPriority(rng)}); break;
        case 5: released([&c] { rt::callGuest(c, kSpinFor, {200}); }); break;
        // Threads are woken while rescheduling is off. Nothing between the two calls sleeps or
        // suspends, so the worker does not block with the scheduler disabled.
        case 6:
            os("OSDisableScheduler");
            os("OSWakeupThread", {kQueueA});
            released([&c] { c.poll(); });
            os("OSEnableScheduler");
            break;
        default: {
            u32 sum = 0;
            // Plain memory work on 64 shared words, without an OS call. Each worker writes only
            // its own word among the first eight.
            for (u32 k = 0; k < 1000; ++k) sum += rt::rd32(0x80010000 + 4 * (k % 64)) ^ k;
            rt::wr32(0x80010000 + 4 * static_cast<u32>(self), sum);
        }
        }
    }
    // A thread left suspended here might never end, and the boot thread's final join would then
    // wait for ever.
    for (u32 t : suspended) os("OSResumeThread", {t});
    // Both ways of ending deliver the worker's index, which the joiner compares with the slot
    // number.
    if (rng() % 2) os("OSExitThread", {static_cast<u32>(self)});
    c.r[3] = static_cast<u32>(self);
}

TEST(Stress, ThreadsInterruptsAndAlarms) {
    boot();
    GuestSection section;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        // The 20 seconds on top of the run time leave room for the final joins; by default the
        // limit is 23 seconds.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds() + 20);
        while (!done) {
            if (std::chrono::steady_clock::now() > limit) {
                rt::logPrintf("[stress] hang: %ld operations, %ld of %ld interrupts served, %ld alarms\n",
                              s_ops.load(), s_served.load(), s_raised.load(), s_alarms.load());
                dump();
                platform::exitNow(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    rt::wr32(kIrqHandlerTable + 4 * kRetrace, entry([](Ctx& c) {
                 if (c.r[3] == kRetrace) s_served.fetch_add(1);
             }));
    u32 alarmHandler = entry([](Ctx&) {
        s_alarms.fetch_add(1);
        released([] {
            // Queue A frees workers when no other worker is awake to do it. Queue B is woken
            // nowhere else in this test, so without the alarm the boot thread would not return to
            // check the time.
            wakeupThread(kQueueA);
            wakeupThread(kQueueB);
        });
    });
    u32 workers[kWorkers];
    for (int i = 0; i < kWorkers; ++i) workers[i] = entry([i](Ctx& c) { work(c, i); });

    std::atomic<bool> raising{true};
    std::thread device([&raising] {
        rt::registerGuestThread();
        auto next = std::chrono::steady_clock::now();
        while (raising) {
            // Advancing from the planned time, not from now, makes late wakeups catch up instead
            // of lowering the rate.
            next += std::chrono::microseconds(100);
            std::this_thread::sleep_until(next);
            s_raised.fetch_add(1);
            rt::raiseInterrupt(kRetrace, nullptr);
        }
    });
    setAlarm(kAlarm, rt::timebaseNow(), rt::kTimebaseHz / 1000, alarmHandler);

    std::mt19937 rng(1);
    int joins = 0;
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_EQ(create(i, workers[i], randomPriority(rng)), 1u);
        os("OSResumeThread", {threadAddr(i)});
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds());
    const u32 out = 0x80008000;
    while (std::chrono::steady_clock::now() < end) {
        os("OSSleepThread", {kQueueB});
        for (int i = 0; i < kWorkers; ++i) {
            if (rt::rd16(threadAddr(i) + kThreadState) != kStateEnded) continue;
            os("OSJoinThread", {threadAddr(i), out});
            EXPECT_EQ(rt::rd32(out), static_cast<u32>(i));
            ++joins;
            create(i, workers[i], randomPriority(rng));
            os("OSResumeThread", {threadAddr(i)});
        }
    }
    // The alarm and the device still run here, because workers asleep on queue A need the alarm to
    // finish.
    for (int i = 0; i < kWorkers; ++i) {
        os("OSJoinThread", {threadAddr(i), out});
        EXPECT_EQ(rt::rd32(out), static_cast<u32>(i));
        ++joins;
    }
    raising = false;
    // Once the device thread is gone no further interrupt can be raised, so the poll below can
    // bring both counts level. The watchdog is released last and so covers this shutdown as well.
    device.join();
    cancelAlarm(kAlarm);
    released([] { rt::g_gameCtx.poll(); });   // whatever the device raised last
    done = true;
    watchdog.join();

    rt::logPrintf("[stress] %d joins, %ld operations, %ld interrupts, %ld alarms\n", joins, s_ops.load(),
                  s_served.load(), s_alarms.load());
    // Equality also rules out two raises being merged into one handler run.
    EXPECT_EQ(s_served.load(), s_raised.load());
    // The final loop alone adds eight, so a larger number proves that at least one worker ended
    // and was started again during the run.
    EXPECT_GT(joins, kWorkers);
    EXPECT_GT(s_alarms.load(), 100);
    EXPECT_EQ(sectionViolations(), 0);
    EXPECT_TRUE(noRuntimeMutexHeld());
}

}  // namespace
