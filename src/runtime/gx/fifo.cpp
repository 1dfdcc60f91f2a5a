#include "runtime/gx/fifo.h"

#include "runtime/core/log.h"
#include "runtime/core/mmio.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/gx/state.h"
#include "runtime/gx/translator.h"

namespace rt {

namespace {

constexpr u32 kPiCpuFifoBase = 0x300C;       // mirror offset
constexpr u32 kPiFifoEnd = 0xCC003010;
constexpr u32 kPiFifoWritePtr = 0xCC003014;
constexpr u32 kFifoAddrMask = 0x03FFFFFF;   // 26 bits of a FIFO address
constexpr u32 kFifoWrapFlag = 0x04000000;

// Game thread only: one guest thread runs at a time, so no lock.
u32 s_cpFifoBase = 0;
bool s_frameCut = false;   // the current frame reached the bound; its further bytes are dropped

// Display-list recording: the bytes go into guest memory at the PI write pointer, which
// advances; reaching the FIFO end raises the wrap flag (the game reads it as an overflow)
// without wrapping the pointer.
void recordBytes(u32 value, u32 size) {
    u32 ptr = mmio_rd(kPiFifoWritePtr, 4) & kFifoAddrMask;
    for (u32 k = 0; k < size; ++k)
        *hostp((ptr + k) & kHostMemMask) = static_cast<u8>(value >> (8 * (size - 1 - k)));
    ptr += size;
    u32 end = mmio_rd(kPiFifoEnd, 4) & kFifoAddrMask;
    mmio_wr(kPiFifoWritePtr, ptr >= end ? ptr | kFifoWrapFlag : ptr, 4);
}

// A write while the pipe is closed: to a display list being recorded, or dropped past the
// frame's bound, else to the translator.
[[gnu::noinline]] void writeClosedPipe(u32 value, u32 n) {
    if (gxIsRecording()) return recordBytes(value, n);
    if (s_frameCut || g_gxState.out.size() + n > kGxFrameByteLimit) {
        if (!s_frameCut)
            logPrintf("[gx] frame %llu: more than %zu MiB of commands; the rest of the frame is dropped\n",
                      static_cast<unsigned long long>(gxFrameCount() + 1), kGxFrameByteLimit >> 20);
        s_frameCut = true;
        gxDropUnparsed();
        return;
    }
    // The next stores append on their own while none of them can reach the frame's bound;
    // anything that could start a recording closes the pipe again (gxPipeClose).
    gxPipeWrite(value, n);
}

}  // namespace

u32 gxCpFifoBase() { return s_cpFifoBase; }

bool gxIsRecording() {
    return s_cpFifoBase != 0 && s_cpFifoBase != (hwRead32(kPiCpuFifoBase) & kFifoAddrMask);
}

std::vector<u8>& gxPendingBytes() { return g_gxState.out; }

void gxFifoWrite(u32 value, int size) {
    // An open pipe passed both tests when it opened, and closes when what they read changes.
    if (gxPipe().wake) return gxPipeWrite(value, static_cast<u32>(size));
    writeClosedPipe(value, static_cast<u32>(size));
}

void gxFifoFrameEnded() { s_frameCut = false; }

void gxSetCpFifoBase(u16 offset, u16 value) {
    gxPipeClose();
    if (offset == 0x20)
        s_cpFifoBase = (s_cpFifoBase & ~0xFFFFu) | value;
    else if (offset == 0x22)
        s_cpFifoBase = (s_cpFifoBase & 0xFFFFu) | (static_cast<u32>(value & 0x3FF) << 16);
}

}  // namespace rt
