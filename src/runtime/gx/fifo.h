// The GX write-gather pipe's destination: a display list being recorded in guest memory,
// or the current frame's command stream.
#pragma once
#include <cstddef>
#include <vector>

#include "ctx.h"

namespace rt {

// The most command bytes one frame may hold; a game that writes more without ending a frame
// would otherwise grow the buffer without bound.
inline constexpr std::size_t kGxFrameByteLimit = std::size_t{64} << 20;

// One write to the pipe: the value's low size (1, 2 or 4) bytes, most significant first.
void gxFifoWrite(u32 value, int size);

// A write to the CP registers 0x20 (GP FIFO base, bits 0-15) or 0x22 (bits 16-25); other
// offsets are ignored.
void gxSetCpFifoBase(u16 offset, u16 value);

// The GP FIFO base recorded from the CP registers (26 bits, 0 until the game sets it).
u32 gxCpFifoBase();

// Whether the CPU FIFO points elsewhere than the GP FIFO: the game is building a display list.
bool gxIsRecording();

// Translated command bytes of the frame being built; the frame end takes them over.
std::vector<u8>& gxPendingBytes();
// At a frame end: the next frame starts below the bound again.
void gxFifoFrameEnded();

}  // namespace rt
