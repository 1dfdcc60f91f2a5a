// The console's real-time clock on EXI channel 0, device 1: seconds since 2000-01-01
// 00:00:00 UTC from the host clock. Configuration memory read through it by DMA is zero.
#pragma once
#include "runtime/hw/exi.h"

namespace rt {

class Rtc : public Device {
  public:
    void select() override;
    void deselect() override {}
    u32 writeByte(u32 byte) override;
    u8 readByte() override;
    void dmaRead(u32 addr, u32 length) override;
    void dmaWrite(u32, u32) override {}
    bool takeInterrupt() override { return false; }

  private:
    s32 shift_ = 0;   // the command, shifted in byte by byte
    u32 count_ = 0;   // bytes exchanged since select
};

extern Rtc g_rtc;

// Seconds since 2000-01-01 00:00:00 UTC, as the clock reads them.
u32 rtcSeconds();

}  // namespace rt
