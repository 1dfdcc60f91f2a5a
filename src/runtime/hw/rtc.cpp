/*
 * Answers a clock read on the bus: select resets the exchange, four written bytes form the
 * command, and the next four reads return the seconds.
 */
#include "runtime/hw/rtc.h"

#include <ctime>

namespace rt {

Rtc g_rtc;

namespace {

constexpr s64 kUnixTimeAt2000 = 946684800;
constexpr u32 kReadClock = 0x20000000;

}  // namespace

u32 rtcSeconds() { return static_cast<u32>(static_cast<s64>(std::time(nullptr)) - kUnixTimeAt2000); }

void Rtc::select() {
    shift_ = 0;
    count_ = 0;
}

u32 Rtc::writeByte(u32 byte) {
    if (count_ < 4) {
        shift_ = static_cast<s32>(static_cast<u32>(shift_) << 8 | (byte & 0xFF));
        ++count_;
    }
    return count_;
}

u8 Rtc::readByte() {
    u32 k = count_++;
    // Bit 31 and the low byte of the command are ignored. Reads 4 to 7 shift by 24, 16, 8 and 0.
    if ((static_cast<u32>(shift_) & 0x7FFFFF00) != kReadClock || k < 4 || k > 7) return 0;
    return static_cast<u8>(rtcSeconds() >> (8 * (7 - k)));
}

void Rtc::dmaRead(u32 addr, u32 length) {
    for (u32 i = 0; i < length; ++i) wr8(addr + i, 0);
}

}  // namespace rt
