// The controllers' status record as the guest's PADRead fills it.
#pragma once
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

}  // namespace rt
