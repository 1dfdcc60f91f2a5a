/*
 * Paces the game's video timing from a dedicated host thread, started by the first VIInit. Once
 * per field the thread wakes, records the time, raises the retrace interrupt and advances the
 * counter that other code reads. The frame buffer hook runs on the caller's side and shares only
 * atomics with that thread.
 */
#include "runtime/hw/vi.h"

#include <algorithm>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/mmio.h"
#include "runtime/core/stall.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/frame_handoff.h"

namespace rt {

std::atomic<u64> g_viRetraces{0};
std::atomic<double> g_viLastRetrace{0};
std::atomic<u32> g_xfb{0};

namespace {

constexpr u32 kDisplayInterrupt0Hi = 0x2030;
constexpr u64 kReportEvery = 600;
constexpr double kLateRestartMs = 16;

std::atomic<bool> s_started{false};

void hle_VIInit(Ctx& c) {
    callOriginal(c, "VIInit");
    bool expected = false;
    // The exchange succeeds once, so repeated VIInit calls never start a second retrace thread.
    if (s_started.compare_exchange_strong(expected, true)) std::thread(viThreadMain).detach();
}

void hle_VISetNextFrameBuffer(Ctx& c) {
    // Read before the original runs, because r3 is a volatile register that the call may
    // overwrite.
    g_xfb.store(c.r[3]);
    callOriginal(c, "VISetNextFrameBuffer");
    gxEndFrame();
}

HleRegistration s_VIInit("VIInit", hle_VIInit);
HleRegistration s_VISetNextFrameBuffer("VISetNextFrameBuffer", hle_VISetNextFrameBuffer);

}  // namespace

u64 viRetraceCount() { return g_viRetraces.load(); }

double viLastRetraceTime() { return g_viLastRetrace.load(); }

void viSetDisplayInterrupt() { hwWrite16(kDisplayInterrupt0Hi, hwRead16(kDisplayInterrupt0Hi) | 0x8000); }

void viThreadMain() {
    registerGuestThread();
    raiseThreadPriority();
    s64 deadline = platform::steadyNowNs();
    double lateSum = 0, lateMax = 0;
    for (;;) {
        // Deadlines advance by the fixed period, not from the wake time, so lateness doesn't
        // accumulate: a retrace 3 ms late leaves the next one due about 13.7 ms later.
        deadline += kFieldPeriodNs;
        sleepUntil(deadline, true);
        const s64 now = platform::steadyNowNs();
        const double late = static_cast<double>(now - deadline) / 1e6;
        // Far behind: start the rhythm again from now rather than raise a burst.
        if (late > kLateRestartMs) deadline = now;
        g_viLastRetrace.store(gxNow());
        raiseInterrupt(kRetraceInterrupt, viSetDisplayInterrupt);
        const u64 count = g_viRetraces.fetch_add(1) + 1;
        lateSum += late;
        lateMax = std::max(lateMax, late);
        if (count % kReportEvery == 0) {
            logPrintf("[vi] %llu retraces, xfb %08X; late %.2f ms on average, %.2f at most\n",
                      static_cast<unsigned long long>(count), g_xfb.load(), lateSum / kReportEvery, lateMax);
            lateSum = lateMax = 0;
        }
    }
}

}  // namespace rt
