// The mixer's diagnostics: ZPR_AX_VOICES=2 dumps the running voices on every second voice
// list, ZPR_AX_STARTS logs each voice when it starts running.
#include <gtest/gtest.h>

#include <string>

#include "device_fixture.h"
#include "platform/platform.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/ax.h"

namespace {

using namespace device_fixture;

[[maybe_unused]] const bool kSwitches = [] {
    platform::setEnv("ZPR_AX_VOICES", "2");
    platform::setEnv("ZPR_AX_STARTS", "1");
    return true;
}();

constexpr u32 kVoice = 0x80100000, kVoice2 = 0x80100200;

template <typename Fn>
std::string printed(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

using AxDump = DeviceTest;

TEST_F(AxDump, VoicesAndStartsAreLogged) {
    // A PCM16 voice from sample 0x100; at the dump (the second list) it is at 0x1A0, and the
    // dump shows the ARAM words at bytes 0x340, +2, +64 and +512.
    for (u32 b : {0x340u, 0x342u, 0x380u, 0x540u}) {
        *rt::aramPtr(b) = static_cast<u8>(b >> 4);
        *rt::aramPtr(b + 1) = 0x5A;
    }
    const u16 words[][2] = {{0, kVoice2 >> 16}, {1, kVoice2 & 0xFFFF}, {4, 2}, {6, 0x0005}, {7, 1}, {8, 1},
                            {9, 0x1111}, {26, 0x2626}, {50, 0x7000}, {56, 10}, {57, 0}, {58, 0x100},
                            {59, 0}, {60, 0x1000}, {61, 0}, {62, 0x100}, {83, 1}, {84, 0x8000}};
    for (auto [w, v] : words) put16(kVoice + 2 * w, v);
    put16(kVoice2 + 2 * 56, 10);   // a second block, not running
    std::string first = printed([] { rt::axProcessVoices(kVoice); });
    EXPECT_EQ(first, "[ax] frame 0: voice 80100000 starts (fmt 0A stream 1 ratio 00018000 cur 00000100 loop 00000100)\n");
    std::string second = printed([] { rt::axProcessVoices(kVoice); });
    EXPECT_EQ(second,
              "[ax] voice 80100000 fmt 0A stream 1 mc 0005 ratio 00018000 env 7000 loop 00000100 end 00001000 "
              "cur 000001A0 data 345A 345A 385A 545A upd 0/0/0/0/0 mixer 1111 0000 0000 0000 0000 0000 0000 0000 "
              "0000 0000 0000 0000 0000 0000 0000 0000 0000 2626 \n");
    // Stopped and started again: a new start line.
    put16(kVoice + 14, 0);
    EXPECT_EQ(printed([] { rt::axProcessVoices(kVoice); }), "");
    put16(kVoice + 14, 1);
    std::string fourth = printed([] { rt::axProcessVoices(kVoice); });
    EXPECT_NE(fourth.find("\n[ax] frame 0: voice 80100000 starts (fmt 0A stream 1 ratio 00018000 cur 00000240"), std::string::npos)
        << fourth;
}

}  // namespace
