// Host handlers that log the game's arena and heap set-up around the SDK's own functions.
#include "runtime/core/hle.h"
#include "runtime/core/log.h"

namespace rt {

namespace {

void hle_OSSetArenaHi(Ctx& c) {
    logPrintf("[os] OSSetArenaHi(%08X) lr %08X\n", c.r[3], c.lr);
    callOriginal(c, "OSSetArenaHi");
}

void hle_OSInitAlloc(Ctx& c) {
    logPrintf("[os] OSInitAlloc(%08X, %08X, %d) lr %08X\n", c.r[3], c.r[4], static_cast<s32>(c.r[5]), c.lr);
    callOriginal(c, "OSInitAlloc");
}

void hle_OSCreateHeap(Ctx& c) {
    u32 start = c.r[3], end = c.r[4], lr = c.lr;
    callOriginal(c, "OSCreateHeap");
    logPrintf("[os] OSCreateHeap(%08X, %08X) -> %d lr %08X\n", start, end, static_cast<s32>(c.r[3]), lr);
}

HleRegistration s_OSSetArenaHi("OSSetArenaHi", hle_OSSetArenaHi);
HleRegistration s_OSInitAlloc("OSInitAlloc", hle_OSInitAlloc);
HleRegistration s_OSCreateHeap("OSCreateHeap", hle_OSCreateHeap);

}  // namespace

}  // namespace rt
