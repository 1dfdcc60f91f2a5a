// Host handlers of the SDK's alarm functions.
#include "runtime/core/os_alarm.h"

#include <cstdint>

#include "runtime/core/alarm.h"
#include "runtime/core/cpu.h"
#include "runtime/core/hle.h"

namespace rt {

u64 firstPeriodicFire(u64 now, u64 start, u64 period) {
    if (period == 0 || now < start) return start;
    const u64 periods = (now - start) / period + 1;
    // Saturates: a fire time past the end of time never comes.
    if (periods > (UINT64_MAX - start) / period) return UINT64_MAX;
    return start + period * periods;
}

namespace {

// A 64-bit argument in an aligned register pair, high word first.
u64 pair(const Ctx& c, u32 hi) { return static_cast<u64>(c.r[hi]) << 32 | c.r[hi + 1]; }

void hle_OSSetAlarm(Ctx& c) { sched::setAlarm(c.r[3], timebaseNow() + pair(c, 5), 0, c.r[7]); }

void hle_OSSetPeriodicAlarm(Ctx& c) {
    u64 period = pair(c, 7);
    sched::setAlarm(c.r[3], firstPeriodicFire(timebaseNow(), pair(c, 5), period), period, c.r[9]);
}

void hle_OSCancelAlarm(Ctx& c) { sched::cancelAlarm(c.r[3]); }

HleRegistration s_OSSetAlarm("OSSetAlarm", hle_OSSetAlarm);
HleRegistration s_OSSetPeriodicAlarm("OSSetPeriodicAlarm", hle_OSSetPeriodicAlarm);
HleRegistration s_OSCancelAlarm("OSCancelAlarm", hle_OSCancelAlarm);

}  // namespace

}  // namespace rt
