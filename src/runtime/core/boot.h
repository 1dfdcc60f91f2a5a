// Guest memory, the boot block and the bodies of the game and watch threads.
#pragma once
#include <array>
#include <string>

#include "ctx.h"

namespace rt {

extern u32 g_bootEntry;              // the main program's entry point
extern std::string g_discImagePath;  // the "--iso" path, empty without one
extern Ctx g_gameCtx;                // the game thread's context

using BootBlock = std::array<u8, 32>;

// One zeroed buffer of kHostMemSize bytes (plus a readable tail for the accessors' widest
// read at its last byte) becomes g_mem; false when it cannot be had. Never freed.
bool allocGuestMemory();
// The first 32 bytes of the disc image (zeros where it is shorter or cannot be opened), or the
// game ID and zeros without an image.
BootBlock bootBlockFor(const std::string& image);
// The boot block at guest 0x80000000, then the low-memory words a real boot leaves there.
void writeBootBlock(const BootBlock& block);
void gameThreadMain();
[[noreturn]] void watchThreadMain(int intervalSeconds);

}  // namespace rt
