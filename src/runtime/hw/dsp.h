// The audio DSP as the game's sound library drives it: the interface registers at
// 0xCC005000, the mail handshake with the sound microcode, and the command list each
// audio frame's list-address mail runs.
#pragma once
#include "ctx.h"

namespace rt {

// Register access by offset within the hardware window (16-bit registers at even offsets),
// reached from rt::mmio_rd and rt::mmio_wr split into 16-bit accesses.
u16 dspRead16(u32 offset);
void dspWrite16(u32 offset, u16 value);

// Queues a DSP-to-CPU mail and raises the DSP interrupt (7).
void dspSendMail(u32 mail);
// Host part of the DSP interrupt: sets the DSP interrupt bit (0x80) of the control register.
void dspSetInterrupt();

}  // namespace rt
