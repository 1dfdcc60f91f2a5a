// Host handlers of the SDK's SRAM lock calls, on the SDK's own SRAM control block.
#include "runtime/core/os_sram.h"

#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace rt {

u32 g_sram = 0;
u32 g_sramEx = 0;

namespace {

// OSGetSoundMode loads the block's address with an add-immediate-shifted and an
// add-immediate at these offsets.
u32 findControlBlock() {
    u32 code = sdkAddress("OSGetSoundMode");
    if (!code) return 0;
    u32 hi = rd32(code + 4), lo = rd32(code + 20);
    if (hi < 0x3C000000 || hi > 0x3FFFFFFF || lo < 0x38000000 || lo > 0x3BFFFFFF) return 0;
    return (hi << 16) + lo16s(lo);
}

}  // namespace

void ensureSram() {
    if (g_sram) return;
    u32 block = findControlBlock();
    if (!block) {
        logPrintf("[os] SRAM control block not found; SRAM readers outside __OSLockSram see nothing\n");
        block = hleAlloc(64, 32);
    }
    g_sram = block;
    g_sramEx = block + 20;
    wr8(g_sram + 18, 0);
    wr8(g_sram + 19, 4);
    wr8(g_sramEx + 38, 0xFF);
    wr8(g_sramEx + 39, 0xFF);
}

namespace {

void hle___OSInitSram(Ctx&) { ensureSram(); }

void hle___OSLockSram(Ctx& c) {
    ensureSram();
    c.r[3] = g_sram;
}

void hle___OSLockSramEx(Ctx& c) {
    ensureSram();
    c.r[3] = g_sramEx;
}

// Nothing to write back: the image lives in guest memory.
void hle_done(Ctx& c) { c.r[3] = 1; }

HleRegistration s___OSInitSram("__OSInitSram", hle___OSInitSram);
HleRegistration s___OSLockSram("__OSLockSram", hle___OSLockSram);
HleRegistration s___OSLockSramEx("__OSLockSramEx", hle___OSLockSramEx);
HleRegistration s___OSUnlockSram("__OSUnlockSram", hle_done);
HleRegistration s___OSUnlockSramEx("__OSUnlockSramEx", hle_done);
HleRegistration s___OSSyncSram("__OSSyncSram", hle_done);

}  // namespace

}  // namespace rt
