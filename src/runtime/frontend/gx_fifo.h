// The GX write-gather pipe's destination: a display list being recorded in guest memory,
// or the current frame's command stream.
#pragma once
#include <vector>

#include "ctx.h"

namespace rt {

// One write to the pipe: the value's low size (1, 2 or 4) bytes, most significant first.
void gxFifoWrite(u32 value, int size);

// A write to the CP registers 0x20 (GP FIFO base, bits 0-15) or 0x22 (bits 16-25); other
// offsets are ignored.
void gxSetCpFifoBase(u16 offset, u16 value);

// The GP FIFO base recorded from the CP registers (26 bits, 0 until the game sets it).
u32 gxCpFifoBase();

// Whether the CPU FIFO points elsewhere than the GP FIFO: the game is building a display list.
bool gxIsRecording();

// Command bytes received for the current frame and not yet taken by the GX translator.
std::vector<u8>& gxPendingBytes();

}  // namespace rt
