// The controllers' status record as the guest's PADRead fills it, and the PADRead steps:
// recorded input (TAS), the chat line and the overlay menu.
#pragma once
#include <atomic>
#include <vector>

#include "ctx.h"

namespace rt {

// The guest's 12-byte pad status record, one per port, in guest byte order: the button word
// is big-endian, so records are copied to guest memory byte for byte.
struct PadStatus {
  u16 buttons;  // big-endian
  s8 stickX, stickY, substickX, substickY;
  u8 triggerL, triggerR, analogA, analogB;
  s8 err;  // 0 = connected and read
  u8 pad;
};
static_assert(sizeof(PadStatus) == 12);

inline constexpr int kPadPorts = 4;
inline constexpr s8 kPadErrNoController = -1;

// Button bits of the (host-order) button word.
inline constexpr u16 kPadLeft = 0x0001, kPadRight = 0x0002, kPadDown = 0x0004, kPadUp = 0x0008,
                     kPadZ = 0x0010, kPadR = 0x0020, kPadL = 0x0040, kPadA = 0x0100, kPadB = 0x0200,
                     kPadX = 0x0400, kPadY = 0x0800, kPadStart = 0x1000;

extern std::atomic<u64> g_padPolls;         // PADRead calls, counted after each one's TAS step
extern std::atomic<u64> g_padInitRetrace;   // retraces at the game's PADInit
extern std::vector<u8> g_tasData;           // the ZPR_TAS file, read at the first PADRead

// Clears the buttons, sticks, triggers and analog values; the error byte stays.
void clearPadInputs(PadStatus& pad);
// Chat clears port 0, the overlay menu every port.
void applyInputOverlays(PadStatus pads[kPadPorts], bool chatOpen, bool menuOpen);
// Bit 31 - p set for each connected port p.
u32 padConnectedMask(const PadStatus pads[kPadPorts]);

// The TAS record at the index as a connected port-0 record; false when it lies outside the data.
bool tasRecord(const std::vector<u8>& data, s64 index, PadStatus& out);
// Reads the ZPR_TAS file once.
void tasLoad();
// Replaces port 0 with the current TAS record, when there is one.
void tasApply(PadStatus pads[kPadPorts]);

}  // namespace rt
