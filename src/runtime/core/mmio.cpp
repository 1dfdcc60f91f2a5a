#include "runtime/core/mmio.h"

#include <atomic>

#include "runtime/core/log.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/translator.h"
#include "runtime/hw/dsp.h"
#include "runtime/hw/exi.h"

namespace rt {

namespace {

// Register contents big-endian by offset. Device threads publish values here while the game
// thread reads, so each byte is a relaxed atomic; a multi-byte value is not one unit.
std::atomic<u8> s_mirror[0x10000];

// One byte per register word: bit 0 read seen, bit 1 write seen.
std::atomic<u8> s_firstAccess[0x4000];
constexpr u8 kReadSeen = 1;
constexpr u8 kWriteSeen = 2;

constexpr u32 kPiCause = 0x3000;
constexpr u32 kPiCpuFifoBase = 0x300C;
constexpr u32 kResetSwitchReleased = 0x00010000;

bool inPipe(u32 off) { return (off & 0xFFF8) == 0x8000; }
bool inExi(u32 off) { return off >= 0x6800 && off <= 0x683B; }
bool inDsp(u32 off) { return off >= 0x5000 && off <= 0x500B; }
bool inPiCause(u32 off) { return (off & 0xFFFC) == kPiCause; }

// The two 16-bit halves of the GP FIFO base among the CP registers.
constexpr u32 kCpFifoBaseLo = 0x20;
constexpr u32 kCpFifoBaseHi = 0x22;

u32 accessSize(u32 size) { return size == 1 || size == 2 ? size : 4; }

u8 mirrorByte(u32 off) { return s_mirror[off & 0xFFFF].load(std::memory_order_relaxed); }
void setMirrorByte(u32 off, u8 v) { s_mirror[off & 0xFFFF].store(v, std::memory_order_relaxed); }

u32 readMirror(u32 off, u32 size) {
    u32 v = 0;
    for (u32 k = 0; k < size; ++k) v = v << 8 | mirrorByte(off + k);
    return v;
}

// Whether an access of size bytes at off reaches the register of `bytes` bytes at `reg`.
bool reaches(u32 off, u32 size, u32 reg, u32 bytes) { return off < reg + bytes && reg < off + size; }

void writeMirror(u32 off, u32 v, u32 size) {
    for (u32 k = 0; k < size; ++k) setMirrorByte(off + k, static_cast<u8>(v >> (8 * (size - 1 - k))));
    // The PI CPU FIFO base decides whether pipe writes record a display list: the pipe's
    // stores stop appending on their own until the next pipe write has tested it again.
    if (reaches(off, size, kPiCpuFifoBase, 4)) gxPipeClose();
}

// The part of a 32-bit register word that an access of this size at this offset covers.
u32 cutWord(u32 word, u32 off, u32 size) {
    if (size == 2) return (off & 2) ? word & 0xFFFF : word >> 16;
    if (size == 1) return (word >> (24 - 8 * (off & 3))) & 0xFF;
    return word;
}

// True for exactly one caller: the one whose atomic or set the bit.
bool firstAccess(u32 addr, u8 kind) {
    std::atomic<u8>& seen = s_firstAccess[(addr >> 2) & 0x3FFF];
    if (seen.load(std::memory_order_relaxed) & kind) return false;
    return !(seen.fetch_or(kind, std::memory_order_relaxed) & kind);
}

u32 readDsp(u32 off, u32 size) {
    if (size == 4) return static_cast<u32>(dspRead16(off)) << 16 | dspRead16(off + 2);
    u16 h = dspRead16(off & 0xFFFE);
    if (size == 2) return h;
    return (off & 1) ? h & 0xFF : h >> 8;
}

void writeDsp(u32 off, u32 v, u32 size) {
    if (size == 4) {
        dspWrite16(off, static_cast<u16>(v >> 16));
        dspWrite16(off + 2, static_cast<u16>(v));
    } else {
        dspWrite16(off & 0xFFFE, static_cast<u16>(v));
    }
}

}  // namespace

u16 hwRead16(u32 offset) { return static_cast<u16>(readMirror(offset, 2)); }
u32 hwRead32(u32 offset) { return static_cast<u32>(hwRead16(offset)) << 16 | hwRead16(offset + 2); }
void hwWrite16(u32 offset, u16 value) { writeMirror(offset, value, 2); }

u32 mmio_rd(u32 a, u32 size) {
    u32 off = a & 0xFFFF;
    size = accessSize(size);
    if (inExi(off)) return cutWord(exiRead(off & 0xFFFC), off, size);
    if (inDsp(off)) return readDsp(off, size);
    if (firstAccess(a, kReadSeen)) logPrintf("[mmio] first read  %08X\n", a & ~3u);
    if (inPiCause(off)) return cutWord(readMirror(kPiCause, 4) | kResetSwitchReleased, off, size);
    return readMirror(off, size);
}

namespace {

// A write to any register but the pipe's.
[[gnu::noinline]] void writeRegister(u32 a, u32 v, u32 size) {
    const u32 off = a & 0xFFFF;
    if (inExi(off)) {
        if (size == 4)
            exiWrite(off, v);
        else
            logPrintf("[exi] unexpected %d-byte write %08X = %X\n", static_cast<int>(size), a, v);
        return;
    }
    if (inDsp(off)) return writeDsp(off, v, size);
    if (firstAccess(a, kWriteSeen)) logPrintf("[mmio] first write %08X = %08X\n", a & ~3u, v);
    writeMirror(off, v, size);
    // Each half of the GP FIFO base the write reached is passed on as the register now holds
    // it, so byte and word writes give the same base as half-word ones.
    for (u32 half : {kCpFifoBaseLo, kCpFifoBaseHi})
        if (reaches(off, size, half, 2)) gxSetCpFifoBase(static_cast<u16>(half), hwRead16(half));
}

}  // namespace

// The pipe's writes, most of all, go on without a frame of this function's own.
void mmio_wr(u32 a, u32 v, u32 size) {
    size = accessSize(size);
    if (inPipe(a & 0xFFFF)) return gxFifoWrite(v, static_cast<int>(size));
    writeRegister(a, v, size);
}

}  // namespace rt
