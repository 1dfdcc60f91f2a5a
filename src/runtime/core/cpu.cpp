// Members of the guest context too large or too rare to be inline in the interface header,
// exported to the game module and used by the interpreter.
#include "runtime/core/cpu.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/core/crash.h"
#include "runtime/core/irq.h"
#include "runtime/core/quantize.h"

namespace rt {

namespace {

constexpr u32 kSprDec = 22;
constexpr u32 kSprPvr = 287;
constexpr u32 kSprDmaU = 922;
constexpr u32 kSprDmaL = 923;

constexpr u32 kDecReads = 0xFFFFFFFF;  // the decrementer never runs down
constexpr u32 kGekkoPvr = 0x00083214;

constexpr u32 kDmaTrigger = 0x2;
constexpr u32 kDmaLoad = 0x10;
constexpr u32 kLineBytes = 32;
constexpr u32 kMsrEE = 0x8000;

u32 readElement(u32 ea, u32 size) {
    switch (size) {
    case 1: return rd8(ea);
    case 2: return rd16(ea);
    default: return rd32(ea);
    }
}

void writeElement(u32 ea, u32 size, u32 v) {
    switch (size) {
    case 1: wr8(ea, v); break;
    case 2: wr16(ea, v); break;
    default: wr32(ea, v); break;
    }
}

// DMA_L written with the trigger bit: copies whole lines between main memory at DMA_U and
// the locked cache at DMA_L at once. Each line is mapped on its own, so a run wraps inside
// the 16 KiB cache and stays inside the host buffer on the memory side.
void lockedCacheTransfer(u32 dmaU, u32 dmaL) {
    u32 lines = ((dmaU & 0x1F) << 2) | ((dmaL >> 2) & 3);
    if (lines == 0) lines = 128;
    bool load = dmaL & kDmaLoad;
    for (u32 i = 0; i < lines; ++i) {
        u32 mem = lockedCacheLineOffset(dmaU + i * kLineBytes);
        u32 cache = lockedCacheLineOffset(dmaL + i * kLineBytes);
        if (load)
            std::memcpy(g_mem + cache, g_mem + mem, kLineBytes);
        else
            std::memcpy(g_mem + mem, g_mem + cache, kLineBytes);
    }
}

}  // namespace

u32 lockedCacheLineOffset(u32 addr) {
    if ((addr >> 28) == 0xE) return kLockedCache | (addr & 0x3FE0);
    return addr & 0x01FFFFE0;
}

u64 timebaseNow() {
    return ticksFromNs(static_cast<u64>(platform::steadyNowNs() - g_startTime));
}

void Ctx::psqLoad(u32 d, u32 ea, bool one, u32 i) {
    Quant q = gqrLoadQuant(gqr[i & 7]);
    u32 size = quantElementSize(q.type);
    f[d] = dequantize(readElement(ea, size), q);
    ps1[d] = one ? 1.0 : dequantize(readElement(ea + size, size), q);
}

void Ctx::psqStore(u32 s, u32 ea, bool one, u32 i) {
    Quant q = gqrStoreQuant(gqr[i & 7]);
    u32 size = quantElementSize(q.type);
    writeElement(ea, size, quantize(f[s], q));
    if (!one) writeElement(ea + size, size, quantize(ps1[s], q));
}

void Ctx::mtspr(u32 n, u32 v) {
    spr[n & 0x3FF] = v;
    if (n == kSprDmaL && (v & kDmaTrigger)) {
        lockedCacheTransfer(spr[kSprDmaU], v);
        spr[kSprDmaL] = v & ~kDmaTrigger;  // reads back as finished
    }
}

u32 Ctx::mfspr(u32 n) {
    if (n == kSprDec) return kDecReads;
    if (n == kSprPvr) return kGekkoPvr;
    return spr[n & 0x3FF];
}

void Ctx::mtmsr(u32 v) {
    u32 old = msr;
    msr = v;
    if (!(old & kMsrEE) && (v & kMsrEE) && irqPendingNow()) service_irq(*this);
}

void Ctx::lswi(u32 d, u32 ea, u32 n) {
    for (u32 k = 0; k < n; ++k) {
        u32& reg = r[(d + k / 4) & 31];
        if (k % 4 == 0) reg = 0;
        reg |= rd8(ea + k) << (24 - 8 * (k % 4));
    }
}

void Ctx::stswi(u32 s, u32 ea, u32 n) {
    for (u32 k = 0; k < n; ++k) wr8(ea + k, r[(s + k / 4) & 31] >> (24 - 8 * (k % 4)));
}

void Ctx::syscall() {}

void Ctx::trap(u32 pc) { fatal("trap at %08X (lr=%08X)", pc, lr); }

void Ctx::unimplemented(u32 pc, u32 insn) {
    fatal("unimplemented instruction %08X at %08X (lr=%08X)", insn, pc, lr);
}

u32 Ctx::timebaseLo() { return static_cast<u32>(timebaseNow()); }
u32 Ctx::timebaseHi() { return static_cast<u32>(timebaseNow() >> 32); }

void service_irq(Ctx& c) { sched::serviceInterrupts(c); }

}  // namespace rt
