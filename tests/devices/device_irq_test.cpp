// Device interrupts are raised after the device's own lock is released, so a guest handler
// that reads the device's registers runs at once on the raising thread without deadlock:
// when no guest thread holds the CPU, and before the thread set-up, when the game thread
// services the queue at its next safe point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/core/irq.h"
#include "runtime/core/sched.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;
using rt::mmio_rd;
using rt::mmio_wr;

constexpr u32 kMailIn = 0xCC005000, kMailOut = 0xCC005004;
constexpr u32 kExi0 = 0xCC006800;

[[maybe_unused]] const bool kNoCard = [] {
    platform::setEnv("ZPR_NO_CARD", "1");
    return true;
}();

// A deadlock ends the test program within seconds instead of stalling the suite.
void watchdog() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::fprintf(stderr, "deadlock: the test did not finish in 20 s\n");
        std::_Exit(1);
    }).detach();
}

void handle(u32 n, u32 addr) { rt::wr32(rt::sched::kIrqHandlerTable + 4 * n, addr); }

// The microcode start-up, whose last mail raises the DSP interrupt with the reply queued.
void startMicrocode() {
    mmio_wr(0xCC00500A, 1, 2);
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0x8071FEEDu);
    mmio_wr(kMailIn, 0x80F3D001, 4);
    mmio_wr(kMailIn, 0x00000010, 4);
}

TEST(DeviceIrq, HandlersReadingTheRegistersRunAtOnceWithoutTheCpuHeld) {
    watchdog();
    boot();
    std::vector<u32> mails, exiStatus;
    handle(7, entry([&](Ctx&) { mails.push_back(mmio_rd(kMailOut, 4)); }));
    handle(10, entry([&](Ctx&) {
               u32 s = mmio_rd(kExi0, 4);
               exiStatus.push_back(s);
               mmio_wr(kExi0, s | 8, 4);   // acknowledge, as the SDK's handler does
           }));
    rt::sched::withCpuReleased([&] {
        startMicrocode();
        EXPECT_EQ(mails, std::vector<u32>{0xDCD10000});   // the handler ran inside the write
        mmio_wr(kExi0, 4, 4);                             // transfer-complete interrupts on
        mmio_wr(kExi0 + 12, 1, 4);                        // a one-byte read of no device
        ASSERT_EQ(exiStatus.size(), 1u);
        EXPECT_EQ(exiStatus[0] & 0xC, 0xCu);
        EXPECT_EQ(mmio_rd(kExi0, 4) & 8, 0u);
    });
    EXPECT_EQ(rt::sched::g_interrupts.size(), 0u);
}

TEST(DeviceIrq, BeforeTheThreadSetUpTheGameThreadServicesThemAtItsSafePoint) {
    watchdog();
    loadModule();   // no guest thread exists yet
    std::vector<u32> mails;
    handle(7, entry([&](Ctx&) { mails.push_back(mmio_rd(kMailOut, 4)); }));
    rt::g_gameCtx.msr = 0x8000;
    rt::g_gameCtx.r[1] = 0x80300000;
    startMicrocode();
    EXPECT_EQ(mails, std::vector<u32>{});   // queued: only the game thread's own safe points run it
    rt::sched::serviceInterrupts(rt::g_gameCtx);
    EXPECT_EQ(mails, std::vector<u32>{0xDCD10000});
}

}  // namespace
