// The DVD drive: the disc image, the queue of reads the SDK's lowest read calls submit, the
// drive thread that serves it with the console drive's timing, completion and cancellation.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "ctx.h"

namespace rt {

// One queued read.
struct Request {
    u32 block;         // guest command block
    u32 destination;   // guest address
    u32 length;
    u32 callback;      // guest address, 0 = none
    u64 offset;        // disc offset
    u64 seq;           // current while it equals the block's in-flight sequence number
};
static_assert(sizeof(Request) == 32);

// Offsets in the guest's command block and its state values.
inline constexpr u32 kDvdCommand = 8, kDvdState = 12, kDvdOffset = 16, kDvdLength = 20, kDvdDestination = 24,
                     kDvdTransferred = 32, kDvdCallback = 40;
inline constexpr u32 kDvdStateDone = 0, kDvdStateBusy = 1, kDvdStateFailed = 0xFFFFFFFF, kDvdStateCanceled = 10;
inline constexpr u32 kDvdCommandRead = 1, kDvdCommandReadForBS = 4, kDvdCommandReadDiskID = 5;

// Longest read the drive serves: one read cannot fill more than main memory.
inline constexpr u32 kDvdMaxRead = kMem1Size;

// Requests submitted and not yet completed by the drive thread, queued or in service.
extern std::atomic<int> g_dvdInFlightCount;
// Steady-clock ns of the disc clock's origin, taken before main.
extern const s64 g_discClockOrigin;

// The file table as the image holds it, kept when the image opens.
extern std::vector<u8> g_fstCopy;

// Whether ZPR_DVD_LOG is set (read once).
bool dvdLogOn();
// A zero-terminated guest string of at most max characters.
std::string guestString(u32 addr, u32 max);
// Copies host bytes into guest memory through masked guest addresses.
void copyToGuest(u32 dst, const u8* src, u32 length);

// Opens the image and places its file table at the top of main memory with the low-memory
// words that describe it. Returns an error text, empty on success.
std::string dvdOpenImage(const std::string& path);
// Reads length bytes at a disc offset; true only when all arrived (false without an image).
bool dvdReadImage(u64 offset, u8* dst, u32 length);
// Fills the command block and queues the read; starts the drive thread on the first one.
void dvdSubmit(u32 block, u32 destination, u32 length, u64 offset, u32 callback, u32 command);
[[noreturn]] void dvdDriveMain();
// Hands a finished request (result: bytes read, or -1) to the guest as an interrupt closure.
void complete(const Request& r, int result);
// Makes every request on the block submitted so far stale.
void dvdForgetRequest(u32 block);
// "path+offset" of the file holding the disc offset, from the file table in guest memory; "?".
std::string dvdDescribeOffset(u64 offset);
// What the drive has in flight and queued, for stall messages.
std::string dvdStatusText();
// Whether ZPR_FAST_DISC is set (read once).
bool fastDisc();
// Seconds since the disc clock's origin.
double dvdNow();

}  // namespace rt
