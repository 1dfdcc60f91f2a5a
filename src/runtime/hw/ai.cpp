/*
 * Plays the part of the console's audio DMA engine. The first AIStartDMA starts one detached
 * thread, which each round reads the DMA registers, pushes the buffer they name to the audio
 * output, sleeps to an absolute deadline and then raises the DMA interrupt so the game can set its
 * next buffer. While the DMA bit is off, rounds keep the schedule but push nothing.
 */
#include "runtime/hw/ai.h"

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/mmio.h"
#include "runtime/core/stall.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/hw/audio.h"

namespace rt {

namespace {

constexpr u32 kDspControl = 0x500A, kDmaStartHi = 0x5030, kDmaStartLo = 0x5032, kDmaControl = 0x5036;
constexpr u16 kDmaOn = 0x8000;
constexpr u32 kMaxRepeats = 4;           // the same buffer plays at most four times in a row
constexpr u32 kReportBlocks = 12000;
constexpr s64 kSwapWaitNs = 2000000;     // how long a round waits for the game's buffer swap
constexpr s64 kSwapPollNs = 250000;

std::atomic<bool> s_started{false};

void hle_AIInit(Ctx& c) {
    const char* names[] = {"__OSSetInterruptHandler", "__AIDHandler", "__AISHandler"};
    u32 addr[3];
    // All three addresses are looked up before any guest call, so a missing name leaves neither
    // handler installed.
    for (int i = 0; i < 3; ++i)
        if (!(addr[i] = sdkAddress(names[i]))) {
            logPrintf("[audio] AIInit: %s is not named in this executable; audio interrupts are not installed\n", names[i]);
            return;
        }
    callGuest(c, addr[0], {kAudioDmaInterrupt, addr[1]});
    callGuest(c, addr[0], {8, addr[2]});
}

void hle_AIStartDMA(Ctx& c) {
    callOriginal(c, "AIStartDMA");
    bool expected = false;
    // Only the first call wins the exchange, so repeated starts never create a second thread.
    if (s_started.compare_exchange_strong(expected, true)) std::thread(aiThreadMain).detach();
}

HleRegistration s_AIInit("AIInit", hle_AIInit);
HleRegistration s_AIStartDMA("AIStartDMA", hle_AIStartDMA);

}  // namespace

AiRound aiNextRound(AiStream& s, u16 control, u16 addressHi, u16 addressLo) {
    const u32 blocks = control & 0x7FFF;
    // A block count of 0 still advances the schedule by one block, 250 µs, so an idle thread
    // sleeps rather than spins. Control 0x8014 means on with 20 blocks: 640 bytes, 5 ms.
    AiRound r{false, 0, 0, (blocks ? blocks : 1) * kAiBlockNs, 0};
    if (!blocks || !(control & kDmaOn)) return r;
    // Halves 0x8012 and 0x3456 give 0x00123440: a physical address on a 32-byte boundary.
    const u32 address = (static_cast<u32>(addressHi) << 16 & 0x03FF0000) | (addressLo & 0xFFE0);
    if (address == s.lastAddress) {
        ++s.replays;
        ++s.run;
    } else {
        s.run = 0;
    }
    s.lastAddress = address;
    r.push = true;
    // The first play has run 0, so runs 0 to 3 sound and the fifth play on is silence of the same
    // length.
    r.address = s.run < kMaxRepeats ? address | 0x80000000 : 0;
    r.length = blocks * 32;
    if (++s.blocks % kReportBlocks == 0) {
        r.replaysToReport = s.replays;
        s.replays = 0;
    }
    return r;
}

void aiSetDmaInterrupt() { hwWrite16(kDspControl, hwRead16(kDspControl) | 0x08); }

void aiThreadMain() {
    registerGuestThread();
    logPrintf("[audio] AI DMA starts at %.3f s (frame %llu)\n", gxNow(), static_cast<unsigned long long>(gxFrameCount()));
    AiStream stream;
    s64 deadline = platform::steadyNowNs();
    for (;;) {
        const AiRound r = aiNextRound(stream, hwRead16(kDmaControl), hwRead16(kDmaStartHi), hwRead16(kDmaStartLo));
        if (r.push) audioPushBlock(r.address, r.length);
        if (r.replaysToReport)
            logPrintf("[audio] %u of the last 12000 blocks replayed the one before (the game's buffer swap came late)\n",
                      r.replaysToReport);
        // An absolute schedule: waits below do not move it, and a late round does not sleep.
        deadline += r.periodNs;
        sleepUntil(deadline, false);
        if (!(hwRead16(kDmaControl) & kDmaOn)) continue;
        const u16 hi = hwRead16(kDmaStartHi), lo = hwRead16(kDmaStartLo);
        raiseInterrupt(kAudioDmaInterrupt, aiSetDmaInterrupt);
        const s64 raised = platform::steadyNowNs();
        // A changed start address shows that the game has swapped buffers. If it sets the same
        // address again, the wait ends after 2 ms.
        while (hwRead16(kDmaStartHi) == hi && hwRead16(kDmaStartLo) == lo) {
            const s64 now = platform::steadyNowNs();
            if (now - raised >= kSwapWaitNs) break;
            sleepUntil(now + kSwapPollNs, false);
        }
    }
}

}  // namespace rt
