// The EXI bus: three channels of five 32-bit registers at 0xCC006800, each with chip selects
// for up to three devices, immediate transfers of one to four bytes through the data
// register and DMA transfers to and from main memory. Every transfer completes within the
// register write that starts it.
#pragma once
#include "ctx.h"

namespace rt {

inline constexpr u32 kExiChannels = 3;
inline constexpr u32 kExiDevices = 3;   // chip selects per channel

// A device on the bus, driven byte by byte while its chip select is asserted.
class Device {
  public:
    virtual ~Device() = default;
    virtual void select() = 0;
    virtual void deselect() = 0;
    // Takes one byte (the low 8 bits); returns the transfer position after it.
    virtual u32 writeByte(u32 byte) = 0;
    virtual u8 readByte() = 0;
    // From the device into guest memory, and from guest memory into the device. The address
    // is in main memory and the length bounded by the bus.
    virtual void dmaRead(u32 addr, u32 length) = 0;
    virtual void dmaWrite(u32 addr, u32 length) = 0;
    // Returns the device's interrupt request and clears it.
    virtual bool takeInterrupt() = 0;
};

// One channel's registers and devices, guarded by the bus lock.
struct ExiChannel {
    u32 status;
    u32 dmaAddress;
    u32 dmaLength;
    u32 control;
    u32 data;
    Device* devices[kExiDevices];   // by chip select; null = no device
    int selected;                   // -1 = none
};

// Register access by offset within the hardware window (0x6800 to 0x683B; others read 0
// and ignore writes), from rt::mmio_rd and rt::mmio_wr with whole words. The first access
// sets up the devices (rt::cardInit).
u32 exiRead(u32 offset);
void exiWrite(u32 offset, u32 value);

// Puts a device on a channel's chip select; called by rt::cardInit under the bus lock.
void exiAttach(u32 channel, u32 chipSelect, Device* device);

}  // namespace rt
