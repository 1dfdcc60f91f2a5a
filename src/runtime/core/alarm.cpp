#include "runtime/core/alarm.h"

#include <cstdint>

#include <chrono>
#include <thread>
#include <unordered_map>

#include "runtime/core/cpu.h"
#include "runtime/core/irq.h"
#include "runtime/core/sched.h"
#include "runtime/core/stall.h"

namespace rt::sched {

std::mutex& g_alarmMutex = *new std::mutex;
std::condition_variable& g_alarmCv = *new std::condition_variable;
std::multimap<u64, ArmedAlarm>& g_alarms = *new std::multimap<u64, ArmedAlarm>;
bool g_timerStarted = false;

namespace {

// Per guest alarm, a count of its armings and cancellations under g_alarmMutex: a fire that
// was queued before the alarm was re-armed or cancelled carries an older count and is dropped.
std::unordered_map<u32, u64>& s_generation = *new std::unordered_map<u32, u64>;

void eraseEntries(u32 alarm) {
    for (auto it = g_alarms.begin(); it != g_alarms.end();)
        it = it->second.alarm == alarm ? g_alarms.erase(it) : std::next(it);
}

bool stillArmed(const ArmedAlarm& a) {
    std::lock_guard lock(g_alarmMutex);
    return s_generation[a.alarm] == a.generation;
}

void fire(const ArmedAlarm& a, Ctx& c) {
    if (!stillArmed(a)) return;
    if (a.period == 0) wr32(a.alarm + kAlarmHandler, 0);
    c.r[3] = a.alarm;
    c.r[4] = rd32(kCurrentThreadWord) & 0x01FFFFFF;
    c.call(a.handler);
}

}  // namespace

u64 alarmWaitTicks(u64 now, u64 fire) { return std::min(fire - now, kTimebaseHz); }

void setAlarm(u32 alarm, u64 fireTime, u64 period, u32 handler) {
    std::lock_guard lock(g_alarmMutex);
    eraseEntries(alarm);
    wr32(alarm + kAlarmHandler, handler);
    wr32(alarm + kAlarmFireHi, static_cast<u32>(fireTime >> 32));
    wr32(alarm + kAlarmFireLo, static_cast<u32>(fireTime));
    g_alarms.insert({fireTime, {alarm, handler, period, ++s_generation[alarm]}});
    if (!g_timerStarted) {
        g_timerStarted = true;
        std::thread(timerMain).detach();
    }
    g_alarmCv.notify_one();
}

void cancelAlarm(u32 alarm) {
    std::lock_guard lock(g_alarmMutex);
    eraseEntries(alarm);
    ++s_generation[alarm];
    wr32(alarm + kAlarmHandler, 0);
}

void timerMain() {
    registerGuestThread();
    std::unique_lock lock(g_alarmMutex);
    for (;;) {
        if (g_alarms.empty()) {
            g_alarmCv.wait(lock);
            continue;
        }
        u64 now = timebaseNow();
        auto first = g_alarms.begin();
        if (now < first->first) {
            u64 ns = alarmWaitTicks(now, first->first) * 1'000'000'000 / kTimebaseHz;
            g_alarmCv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns));
            continue;
        }
        u64 fireTime = first->first;
        ArmedAlarm a = first->second;
        g_alarms.erase(first);
        // Periodic fire times advance from the previous fire time, so missed periods fire
        // back to back.
        // A period that would carry the fire time past the end of time ends the alarm.
        if (a.period && fireTime <= UINT64_MAX - a.period) g_alarms.insert({fireTime + a.period, a});
        lock.unlock();
        queueInterrupt([a](Ctx& c) { fire(a, c); });
        lock.lock();
    }
}

}  // namespace rt::sched
