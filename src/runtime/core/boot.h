// Guest memory, the boot block and the bodies of the game and watch threads.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "ctx.h"
#include "platform/platform.h"

namespace rt {

extern u32 g_bootEntry;              // the main program's entry point
extern std::string g_discImagePath;  // the "--iso" path, empty without one
extern Ctx g_gameCtx;                // the game thread's context

using BootBlock = std::array<u8, 32>;

// Guest memory as the accessors reach it: one zeroed buffer of kHostMemSize bytes at the start
// of a reservation of the guest's 4 GiB address space and again at every kHostMemSize step
// below kRareRegions, so guest address a below kRareRegions is at base + a and wraps around
// every 32 MiB (GuestMemory::mainp). Its first kGuardTail bytes follow once more at
// kRareRegions, for the widest access at the last byte below it; the rest of the reservation
// is inaccessible. Null when it cannot be had; never freed. The runtime's memory and every
// test that runs translated code or the accessors over a buffer of its own take it from here.
inline constexpr std::uint64_t kGuestAddressSpace = std::uint64_t{1} << 32;
inline constexpr u32 kGuestViews = kRareRegions / kHostMemSize;
inline constexpr u32 kGuardTail = platform::kMirrorGranularity;
static_assert(kRareRegions % kHostMemSize == 0 && kHostMemSize % platform::kMirrorGranularity == 0);
inline u8* mapGuestMemory() {
    return static_cast<u8*>(platform::mapMirrored(kHostMemSize, kGuestViews, kGuardTail, kGuestAddressSpace));
}
// mapGuestMemory into g_mem; false when it cannot be had.
bool allocGuestMemory();
// Where a host address lies in g_mem's reservation: in one of the views of the buffer
// (offset: the byte of the buffer it shows), in the rest of the reservation (offset: the
// guest address), or outside.
enum class GuestPlace { Outside, View, Unmapped };
GuestPlace guestPlaceOf(std::uintptr_t address, u32& offset);
// Makes the whole pages that hold the buffer's bytes [offset, offset + size) read-only or
// writable again in every view (translated code writes through the view of the guest
// address it uses). Signal-safe.
bool protectGuestPages(u32 offset, u32 size, bool writable);
// The first 32 bytes of the disc image (zeros where it is shorter or cannot be opened), or the
// game ID and zeros without an image.
BootBlock bootBlockFor(const std::string& image);
// The boot block at guest 0x80000000, then the low-memory words a real boot leaves there.
void writeBootBlock(const BootBlock& block);
void gameThreadMain();
[[noreturn]] void watchThreadMain(int intervalSeconds);

}  // namespace rt
