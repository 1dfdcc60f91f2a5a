// Guest alarms: fire order, the handler word inside handlers, re-arming and cancelling,
// fires that were queued before a re-arm or cancel, bounded waits and periodic start times.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/core/alarm.h"
#include "runtime/core/boot.h"
#include "runtime/core/cpu.h"
#include "runtime/core/irq.h"
#include "runtime/core/os_alarm.h"
#include "runtime/core/sched.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;
using namespace rt::sched;
using rt::u64;
using Notes = std::vector<std::string>;

constexpr u64 kMs = rt::kTimebaseHz / 1000;

u32 alarmAddr(int i) { return 0x80007000 + 0x40 * static_cast<u32>(i); }

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Counts by alarm address across all fire times, so an entry left behind at an old fire time is
// counted too. The lock keeps g_alarms from changing during the walk.
size_t entriesOf(u32 alarm) {
    std::lock_guard lock(g_alarmMutex);
    size_t n = 0;
    for (const auto& [fire, a] : g_alarms) n += a.alarm == alarm;
    return n;
}

struct Alarms : ::testing::Test {
    void SetUp() override { boot(); }
    void TearDown() override { EXPECT_EQ(sectionViolations(), 0); }
    // Counts the test thread as inside guest code for the whole test, since gtest constructs the
    // fixture before SetUp and destroys it after TearDown.
    GuestSection section;
};

TEST_F(Alarms, EqualFireTimesFireInArmOrder) {
    // Differs from address order, so breaking ties by alarm address would fail the test.
    const int armOrder[] = {2, 0, 3, 1};
    // Alarm 1 is armed last, so only its handler wakes the boot thread. Waking on an earlier fire
    // could let the test read the notes before all four handlers had run.
    u32 last = alarmAddr(1);
    u32 handler = entry([last](Ctx& c) {
        note(hex(c.r[3]));
        if (c.r[3] == last) released([] { wakeupThread(kQueueA); });
    });
    u64 fire = rt::timebaseNow() + 20 * kMs;
    for (int i : armOrder) setAlarm(alarmAddr(i), fire, 0, handler);
    os("OSSleepThread", {kQueueA});
    EXPECT_EQ(notes(), (Notes{hex(alarmAddr(2)), hex(alarmAddr(0)), hex(alarmAddr(3)), hex(alarmAddr(1))}));
}

TEST_F(Alarms, TheHandlerWordInsideTheHandler) {
    struct Case {
        const char* name;
        u64 period;
        bool handlerKept;
    };
    // Inside its own handler a one-shot alarm already reads 0 from the handler word, while a
    // periodic one still finds its handler there.
    const Case cases[] = {{"one-shot", 0, false}, {"periodic", 2 * kMs, true}};
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        u32 handler = entry([](Ctx& c) {
            note(hex(rt::rd32(c.r[3] + kAlarmHandler)));
            // A periodic alarm would otherwise stay armed and fire again. Cancelling also lets
            // both cases end with the same check for a zero handler word.
            cancelAlarm(c.r[3]);
            released([] { wakeupThread(kQueueA); });
        });
        u32 alarm = alarmAddr(i++);
        // The log is not cleared between cases, so this case's note lands at index before.
        size_t before = notes().size();
        setAlarm(alarm, rt::timebaseNow() + 2 * kMs, k.period, handler);
        EXPECT_EQ(rt::rd32(alarm + kAlarmHandler), handler);
        os("OSSleepThread", {kQueueA});
        EXPECT_EQ(notes().at(before), hex(k.handlerKept ? handler : 0));
        EXPECT_EQ(rt::rd32(alarm + kAlarmHandler), 0u);   // cancelled
    }
}

TEST_F(Alarms, ReArmingReplacesTheEntry) {
    u32 handler = entry([](Ctx& c) {
        note(std::to_string(rt::timebaseNow() / kMs) + " " + hex(c.r[3]));
        released([] { wakeupThread(kQueueA); });
    });
    u32 alarm = alarmAddr(0);
    u64 start = rt::timebaseNow();
    setAlarm(alarm, start + 5 * kMs, 0, handler);
    setAlarm(alarm, start + 40 * kMs, 0, handler);
    EXPECT_EQ(entriesOf(alarm), 1u);
    // The 64-bit fire time is kept as two words; the high one is widened before the shift so that
    // its bits are not lost.
    u64 fire = static_cast<u64>(rt::rd32(alarm + kAlarmFireHi)) << 32 | rt::rd32(alarm + kAlarmFireLo);
    EXPECT_EQ(fire, start + 40 * kMs);
    // Only the handler wakes this queue, so waking before start + 40 ms would mean that the
    // replaced 5 ms entry had fired.
    os("OSSleepThread", {kQueueA});
    EXPECT_GE(rt::timebaseNow(), start + 40 * kMs);
    // Nothing more fires.
    released([] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
    // Gives queued interrupts a safe point: a leftover fire queued during the sleep would run here
    // and add a second note.
    released([] { rt::g_gameCtx.poll(); });
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(entriesOf(alarm), 0u);
}

TEST_F(Alarms, CancellingClearsTheHandlerWord) {
    u32 alarm = alarmAddr(0);
    setAlarm(alarm, rt::timebaseNow() + 1000 * kMs, 0, entry([](Ctx&) { note("fired"); }));
    cancelAlarm(alarm);
    EXPECT_EQ(rt::rd32(alarm + kAlarmHandler), 0u);
    EXPECT_EQ(entriesOf(alarm), 0u);
}

// A fire already queued when the alarm is re-armed or cancelled is dropped.
TEST_F(Alarms, AQueuedFireOfAReArmedOrCancelledAlarmDoesNotRun) {
    const bool cancels[] = {true, false};
    int i = 0;
    for (bool cancel : cancels) {
        SCOPED_TRACE(cancel ? "cancelled" : "re-armed");
        u32 alarm = alarmAddr(i++);
        u32 handler = entry([](Ctx&) { note("fired"); });
        rt::g_gameCtx.msr = 0;   // the fire queues but waits
        setAlarm(alarm, rt::timebaseNow() + 1 * kMs, 0, handler);
        // Gives up after 2000 rounds of about 1 ms. The lock is dropped before each sleep so that
        // the thread queuing the fire can take g_mutex.
        released([] {
            for (int n = 0; n < 2000; ++n) {
                {
                    std::lock_guard lock(g_mutex);
                    if (!g_interrupts.empty()) return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(g_interrupts.size(), 1u);
        // The new fire time is ten seconds away, so a "fired" note could only come from the old
        // fire that is already queued.
        if (cancel) cancelAlarm(alarm);
        else setAlarm(alarm, rt::timebaseNow() + 10000 * kMs, 0, handler);
        // Drains the queue: the stale fire is taken off, but its handler is not called, and a
        // re-armed alarm keeps its handler word.
        os("OSEnableInterrupts");
        EXPECT_TRUE(g_interrupts.empty());
        EXPECT_TRUE(notes().empty());
        EXPECT_EQ(rt::rd32(alarm + kAlarmHandler), cancel ? 0u : handler);
    }
}

TEST(AlarmWait, LongWaitsAreTakenInStepsOfAtMostOneSecond) {
    struct Case {
        u64 now, fire, wait;
    };
    // The cap is kTimebaseHz ticks. From 5 to 6 + kTimebaseHz the distance is one tick over the
    // cap, so the wait is cut to kTimebaseHz; from 7 to 8 it is the plain distance of 1.
    const Case cases[] = {
        {0, 10 * rt::kTimebaseHz, rt::kTimebaseHz},
        {5, 5 + rt::kTimebaseHz, rt::kTimebaseHz},
        {5, 6 + rt::kTimebaseHz, rt::kTimebaseHz},
        {100, 100 + rt::kTimebaseHz / 2, rt::kTimebaseHz / 2},
        {7, 8, 1},
    };
    for (const Case& k : cases) EXPECT_EQ(alarmWaitTicks(k.now, k.fire), k.wait) << k.now << " " << k.fire;
    // Ten seconds ahead: ten steps.
    u64 now = 0, steps = 0;
    // Each step advances now by kTimebaseHz until it equals fire. A wait of 0 before the fire time
    // would keep this loop from ending.
    for (u64 fire = 10 * rt::kTimebaseHz; now < fire; ++steps) now += alarmWaitTicks(now, fire);
    EXPECT_EQ(steps, 10u);
}

TEST(PeriodicAlarm, FirstFire) {
    struct Case {
        const char* name;
        u64 now, start, period, first;
    };
    // The first fire is strictly after now unless the period is 0. With start 100 and period 450,
    // now 1000 is exactly start + 2 * 450, so the result is 1450. In the last row the sum would
    // overflow 64 bits and is held at UINT64_MAX.
    const Case cases[] = {
        {"start ahead", 100, 500, 300, 500},
        {"start now", 500, 500, 300, 800},
        {"start in the past", 1000, 100, 300, 1300},
        {"past, on a period boundary", 1000, 100, 450, 1450},
        {"period 0 is one-shot at start", 1000, 100, 0, 100},
        {"a period past the end of time never fires", 1000, 100, UINT64_MAX - 50, UINT64_MAX},
    };
    for (const Case& k : cases) EXPECT_EQ(rt::firstPeriodicFire(k.now, k.start, k.period), k.first) << k.name;
}

TEST_F(Alarms, OSSetPeriodicAlarmArmsTheFirstFireAfterNow) {
    u32 handler = entry([](Ctx&) {});
    u64 period = 1000 * kMs;
    u64 before = rt::timebaseNow();
    // The 64-bit values take register pairs: start 7 in r5 and r6, the period in r7 and r8. The 0
    // after the alarm address only fills r4.
    os("OSSetPeriodicAlarm",
       {alarmAddr(0), 0, 0, 7, static_cast<u32>(period >> 32), static_cast<u32>(period), handler});
    // The handler reads the clock somewhere between before and after, so the first fire lies above
    // before and at most one period past after.
    u64 after = rt::timebaseNow();
    std::lock_guard lock(g_alarmMutex);
    ASSERT_EQ(g_alarms.size(), 1u);
    auto [fire, a] = *g_alarms.begin();
    EXPECT_EQ((fire - 7) % period, 0u);
    EXPECT_GT(fire, before);
    EXPECT_LE(fire, after + period);
    EXPECT_EQ(a.period, period);
    EXPECT_EQ(a.handler, handler);
}

TEST_F(Alarms, OSSetAlarmFiresOnceAfterTheDelay) {
    u32 handler = entry([](Ctx& c) {
        note(hex(c.r[3]));
        released([] { wakeupThread(kQueueA); });
    });
    u64 delay = 3 * kMs;
    // Read before the call, so the fire time the handler derives from its own clock reading cannot
    // be earlier than start + delay.
    u64 start = rt::timebaseNow();
    os("OSSetAlarm", {alarmAddr(0), 0, static_cast<u32>(delay >> 32), static_cast<u32>(delay), handler});
    os("OSSleepThread", {kQueueA});
    EXPECT_GE(rt::timebaseNow(), start + delay);
    EXPECT_EQ(notes(), Notes{hex(alarmAddr(0))});
    EXPECT_EQ(rt::rd32(alarmAddr(0) + kAlarmHandler), 0u);
}

}  // namespace
