// AX command lists: the sound microcode's per-frame program, interpreted on the host over
// the mix buses.
#pragma once
#include <initializer_list>

#include "ctx.h"

namespace rt {

// At most this many commands in one list, and this many continuations (command 13) and
// commands in all in one run, so a list that continues into itself ends.
inline constexpr u32 kAxListCommands = 4096;
inline constexpr u32 kAxRunJumps = 64;
inline constexpr u32 kAxRunCommands = 4 * kAxListCommands;

// Runs the list of length 16-bit words at the guest address. Call under the DSP lock.
void axRunCommandList(u32 addr, u32 length);
// Writes the buses as 160 big-endian int32 each, one after another from the address.
void axStoreBuses(u32 addr, std::initializer_list<u32> buses);
// Adds 160 big-endian int32 per bus from the address, laid out as axStoreBuses writes them.
void axAddBuses(u32 addr, std::initializer_list<u32> buses);

}  // namespace rt
