// Host handlers of the SDK's thread functions: all of them go to the guest thread scheduler,
// which also replaces the SDK's own scheduling functions.
#include "runtime/core/hle.h"
#include "runtime/core/sched.h"

namespace rt {

namespace {

// The SDK's function runs first; the current-thread word is read only after it returns, and that
// thread is handed to the scheduler along with this context.
void hle___OSThreadInit(Ctx& c) {
    callOriginal(c, "__OSThreadInit");
    sched::bootThread(rd32(sched::kCurrentThreadWord), c);
}

// All seven arguments are passed on in register order, r3 to r9, and the guest gets 1 for success
// or 0 for failure.
void hle_OSCreateThread(Ctx& c) {
    c.r[3] = sched::createThread(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7], c.r[8], c.r[9]) ? 1 : 0;
}

// The scheduler's result goes back in r3 as a 32-bit pattern, so a negative one keeps its sign for
// the guest.
void hle_OSResumeThread(Ctx& c) { c.r[3] = static_cast<u32>(sched::resumeThread(c.r[3])); }
void hle_OSSuspendThread(Ctx& c) { c.r[3] = static_cast<u32>(sched::suspendThread(c.r[3])); }
void hle_OSSleepThread(Ctx& c) { sched::sleepThread(c.r[3]); }
void hle_OSWakeupThread(Ctx& c) { sched::wakeupThread(c.r[3]); }
void hle_OSExitThread(Ctx& c) { sched::exitThread(c.r[3]); }
void hle_OSCancelThread(Ctx& c) { sched::cancelThread(c.r[3]); }

void hle_OSJoinThread(Ctx& c) {
    // Both arguments are taken before the join, as r3 is also the result register.
    u32 target = c.r[3], out = c.r[4];
    u32 value = 0;
    // The exit value lands in a host variable first and reaches guest memory after the join
    // returns. A null out pointer means that no value is asked for or stored.
    sched::joinThread(target, out ? &value : nullptr);
    if (out) wr32(out, value);
    c.r[3] = 1;
}

void hle_OSSetThreadPriority(Ctx& c) {
    // The register is unsigned, so a negative priority such as -1 arrives as 0xFFFFFFFF and is
    // refused by this one test, leaving the thread unchanged.
    if (c.r[4] > sched::kLowestPriority) {
        c.r[3] = 0;
        return;
    }
    sched::setPriority(c.r[3], static_cast<s32>(c.r[4]));
    c.r[3] = 1;
}

void hle_OSDisableScheduler(Ctx& c) {
    sched::disable();
    // The guest gets 0 on every call, not a nesting count.
    c.r[3] = 0;
}

void hle_OSEnableScheduler(Ctx& c) {
    sched::enable();
    c.r[3] = 0;
}

// The scheduler decides at its own points; the SDK's selection and run-queue functions
// have nothing left to do.
void hle_nothing(Ctx&) {}

HleRegistration s___OSThreadInit("__OSThreadInit", hle___OSThreadInit);
HleRegistration s_OSCreateThread("OSCreateThread", hle_OSCreateThread);
HleRegistration s_OSResumeThread("OSResumeThread", hle_OSResumeThread);
HleRegistration s_OSSuspendThread("OSSuspendThread", hle_OSSuspendThread);
HleRegistration s_OSSleepThread("OSSleepThread", hle_OSSleepThread);
HleRegistration s_OSWakeupThread("OSWakeupThread", hle_OSWakeupThread);
HleRegistration s_OSExitThread("OSExitThread", hle_OSExitThread);
HleRegistration s_OSCancelThread("OSCancelThread", hle_OSCancelThread);
HleRegistration s_OSJoinThread("OSJoinThread", hle_OSJoinThread);
HleRegistration s_OSSetThreadPriority("OSSetThreadPriority", hle_OSSetThreadPriority);
HleRegistration s_OSDisableScheduler("OSDisableScheduler", hle_OSDisableScheduler);
HleRegistration s_OSEnableScheduler("OSEnableScheduler", hle_OSEnableScheduler);
HleRegistration s___OSReschedule("__OSReschedule", hle_nothing);
HleRegistration s_SelectThread("SelectThread", hle_nothing);
HleRegistration s_UnsetRun("UnsetRun", hle_nothing);
HleRegistration s_SetEffectivePriority("SetEffectivePriority", hle_nothing);

}  // namespace

}  // namespace rt
