#include "runtime/hw/aram.h"

#include "runtime/core/hle.h"
#include "runtime/core/irq.h"

namespace rt {

// Static storage: the pages are zero and only become resident once written.
alignas(64) u8 g_aram[kAramSize];

namespace {

constexpr u32 kAramInterrupt = 6;
constexpr s32 kAramSizeVar = -29756;   // the SDK's ARAM size variable, relative to r13

void hle___ARChecksize(Ctx& c) { wr32(c.r[13] + kAramSizeVar, kAramSize); }

// r3 direction (non-zero: ARAM to main memory), r4 main-memory address, r5 ARAM address,
// r6 length. The copy is done when the handler returns.
void hle_ARStartDMA(Ctx& c) {
    const u32 toMain = c.r[3], mem = c.r[4], aram = c.r[5], length = c.r[6];
    for (u32 i = 0; i < length; ++i) {
        if (toMain) *hostp(mem + i) = *aramPtr(aram + i);
        else *aramPtr(aram + i) = *hostp(mem + i);
    }
    raiseInterrupt(kAramInterrupt, nullptr);
}

HleRegistration s___ARChecksize("__ARChecksize", hle___ARChecksize);
HleRegistration s_ARStartDMA("ARStartDMA", hle_ARStartDMA);

}  // namespace

}  // namespace rt
