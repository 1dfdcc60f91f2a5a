// Guest alarms: armed in a host multimap by time-base fire time and fired by the alarm
// thread as queued interrupts.
#pragma once
#include <condition_variable>
#include <map>
#include <mutex>

#include "ctx.h"

namespace rt::sched {

// Offsets in the guest alarm record.
inline constexpr u32 kAlarmHandler = 0x0;   // 0 = not armed
inline constexpr u32 kAlarmFireHi = 0x8;
inline constexpr u32 kAlarmFireLo = 0xC;

struct ArmedAlarm {
    u32 alarm;
    u32 handler;
    u64 period;       // ticks; 0 = one-shot
    u64 generation;   // the arming this entry belongs to
};

// Never destroyed: the alarm thread runs until the process ends.
extern std::mutex& g_alarmMutex;   // taken only while the scheduler mutex is not held
extern std::condition_variable& g_alarmCv;
extern std::multimap<u64, ArmedAlarm>& g_alarms;   // equal fire times keep their arm order
extern bool g_timerStarted;

void setAlarm(u32 alarm, u64 fire, u64 period, u32 handler);
void cancelAlarm(u32 alarm);
void timerMain();

// Ticks the alarm thread waits from now towards a fire time: at most one second, so long
// waits are taken in bounded steps.
u64 alarmWaitTicks(u64 now, u64 fire);

}  // namespace rt::sched
