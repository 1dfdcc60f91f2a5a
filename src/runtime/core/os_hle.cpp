// Host handlers of the SDK's OS library: the report function, interrupt masking, the system
// reset and the start-up functions that have nothing to do here.
#include "platform/platform.h"
#include "runtime/core/guest_printf.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"

namespace rt {

namespace {

constexpr u32 kEE = 0x8000;

u32 previousEE(const Ctx& c) { return (c.msr & kEE) ? 1 : 0; }

void hle_OSReport(Ctx& c) { logPrintf("%s", guestPrintf(c, c.r[3], 4, 1).c_str()); }

void hle_OSDisableInterrupts(Ctx& c) {
    c.r[3] = previousEE(c);
    c.msr &= ~kEE;
}

void hle_OSEnableInterrupts(Ctx& c) {
    c.r[3] = previousEE(c);
    c.msr |= kEE;
    if (irqPendingNow()) service_irq(c);
}

void hle_OSRestoreInterrupts(Ctx& c) {
    u32 enable = c.r[3];
    c.r[3] = previousEE(c);
    c.msr = enable ? (c.msr | kEE) : (c.msr & ~kEE);
    if (enable && irqPendingNow()) service_irq(c);
}

void hle_OSResetSystem(Ctx& c) {
    logPrintf("[os] OSResetSystem(%u, %08X, %u): exiting\n", c.r[3], c.r[4], c.r[5]);
    // Other host threads (the frontend, devices) may wait on static condition variables,
    // which a full exit can hang on; the log is flushed after every message.
    platform::exitNow(0);
}

// Hardware set-up the runtime does itself; the handler leaves r3 as it was.
void hle_nothing(Ctx&) {}

HleRegistration s_OSReport("OSReport", hle_OSReport);
HleRegistration s_OSDisableInterrupts("OSDisableInterrupts", hle_OSDisableInterrupts);
HleRegistration s_OSEnableInterrupts("OSEnableInterrupts", hle_OSEnableInterrupts);
HleRegistration s_OSRestoreInterrupts("OSRestoreInterrupts", hle_OSRestoreInterrupts);
HleRegistration s_SIInit("SIInit", hle_nothing);
HleRegistration s___OSInitAudioSystem("__OSInitAudioSystem", hle_nothing);
HleRegistration s___OSInitMemoryProtection("__OSInitMemoryProtection", hle_nothing);
HleRegistration s_RealMode("RealMode", hle_nothing);
HleRegistration s_OSResetSystem("OSResetSystem", hle_OSResetSystem);

}  // namespace

}  // namespace rt
