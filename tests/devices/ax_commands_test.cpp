// Command lists built in guest memory and run over the mix buses: bus set-up ramps, stores
// and adds, the output frames and their clamp, continuation into another list, lists that
// continue into themselves, and unknown commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "device_fixture.h"
#include "runtime/core/mmio.h"
#include "runtime/hw/ax.h"
#include "runtime/hw/ax_commands.h"

namespace {

using namespace device_fixture;
using rt::g_axBus;
using rt::kAxFrameSamples;

constexpr u32 kList = 0x80010000, kList2 = 0x80011000, kTable = 0x80012000;
constexpr u32 kBufA = 0x80020000, kBufB = 0x80030000, kOut = 0x80040000;

template <typename Fn>
std::string printed(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Writes the words at the address and returns their count.
u32 list(u32 at, std::initializer_list<u32> words) {
    u32 n = 0;
    for (u32 w : words) put16(at + 2 * n++, w);
    return n;
}
u32 hi(u32 a) { return a >> 16; }
u32 lo(u32 a) { return a & 0xFFFF; }

// Command 0's table: bus b starts at start[b] and moves by delta[b] a sample.
void rampTable(u32 at, const s32 start[9], const s16 delta[9]) {
    for (u32 b = 0; b < 9; ++b) {
        put32(at + 6 * b, static_cast<u32>(start[b]));
        put16(at + 6 * b + 4, static_cast<u16>(delta[b]));
    }
}

s32 guestS32(u32 a) { return static_cast<s32>(rt::rd32(a)); }
s16 guestS16(u32 a) { return static_cast<s16>(rt::rd16(a)); }

struct AxList : DeviceTest {
    void SetUp() override {
        DeviceTest::SetUp();
        for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0x5A5A);
    }
};

TEST_F(AxList, EndCommandAloneDoesNothing) {
    u32 n = list(kList, {15, 6, hi(kBufA), lo(kBufA)});
    rt::axRunCommandList(kList, n);
    EXPECT_EQ(g_axBus[4][77], 0x5A5A);
    EXPECT_EQ(rt::rd32(kBufA), 0u);
}

TEST_F(AxList, RampsStoredAndOutputClamped) {
    const s32 start[9] = {-40000, 40000, 7, 0, 1000, -1000, 5, 0x7FFFFFF0, 3};
    const s16 delta[9] = {500, -500, -1, 0, 3, -3, 0, 1, -32768};
    rampTable(kTable, start, delta);
    // Set up, store main and auxiliary A (X = A) adding nothing from B (zeros), then output.
    u32 n = list(kList, {0, hi(kTable), lo(kTable), 4, hi(kBufA), lo(kBufA), hi(kBufB), lo(kBufB),
                         6, hi(kBufB), lo(kBufB), 14, hi(kBufA + 3 * 640), lo(kBufA + 3 * 640), hi(kOut), lo(kOut), 15});
    rt::axRunCommandList(kList, n);
    for (u32 k = 0; k < kAxFrameSamples; ++k) {
        s32 expect[9];
        for (u32 b = 0; b < 9; ++b) expect[b] = static_cast<s32>(static_cast<u32>(start[b]) + k * static_cast<u32>(s32{delta[b]}));
        for (u32 b = 0; b < 9; ++b) ASSERT_EQ(g_axBus[b][k], expect[b]) << "bus " << b << " sample " << k;
        for (u32 b = 0; b < 3; ++b) EXPECT_EQ(guestS32(kBufA + 640 * b + 4 * k), expect[3 + b]);   // command 4's X
        for (u32 b = 0; b < 3; ++b) EXPECT_EQ(guestS32(kBufB + 640 * b + 4 * k), expect[b]);       // command 6
        EXPECT_EQ(guestS32(kBufA + 3 * 640 + 4 * k), expect[2]);                                  // command 14's X
        s16 right = guestS16(kOut + 4 * k), left = guestS16(kOut + 4 * k + 2);
        EXPECT_EQ(right, std::clamp(expect[1], -32767, 32767));
        EXPECT_EQ(left, std::clamp(expect[0], -32767, 32767));
    }
    EXPECT_EQ(guestS16(kOut), 32767);       // bus 1 at 40000
    EXPECT_EQ(guestS16(kOut + 2), -32767);  // bus 0 at -40000, never -32768
}

TEST_F(AxList, StoresAndAddsInListOrder) {
    for (u32 k = 0; k < kAxFrameSamples; ++k)
        for (u32 b = 0; b < 3; ++b) put32(kBufA + 640 * b + 4 * k, 100 * b + k);
    for (u32 k = 0; k < kAxFrameSamples; ++k) put32(kBufB + 4 * k, static_cast<u32>(-static_cast<s32>(k)));
    // Load main from B, add A twice (command 9 and command 5 with X = 0), store aux B at X.
    u32 n = list(kList, {7, hi(kBufB), lo(kBufB), 9, hi(kBufA), lo(kBufA), 10, 0xFFFF, 0xFFFF,
                         4, 0, 0, hi(kBufA), lo(kBufA), 5, hi(kOut), lo(kOut), 0, 0, 15});
    for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
    for (u32 k = 0; k < kAxFrameSamples; ++k) g_axBus[6][k] = static_cast<s32>(k) - 1000;
    // X = 0 in command 4 stores nothing; command 5 adds from address 0, zero here.
    put32(0x80000000, 0);
    rt::axRunCommandList(kList, n);
    for (u32 k = 0; k < kAxFrameSamples; ++k) {
        s32 input = -static_cast<s32>(k);
        EXPECT_EQ(g_axBus[0][k], input + 2 * static_cast<s32>(k));
        EXPECT_EQ(g_axBus[1][k], input + 2 * static_cast<s32>(100 + k));
        EXPECT_EQ(g_axBus[2][k], 2 * static_cast<s32>(200 + k));
        EXPECT_EQ(guestS32(kOut + 4 * k), static_cast<s32>(k) - 1000);
    }
    EXPECT_EQ(rt::rd32(0x80000000), 0u);
}

TEST_F(AxList, ContinuationRunsTheOtherListAndNotTheRest) {
    u32 n2 = list(kList2, {6, hi(kBufB), lo(kBufB), 15});
    u32 n = list(kList, {7, hi(kBufA), lo(kBufA), 13, hi(kList2), lo(kList2), n2, 6, hi(kOut), lo(kOut)});
    for (u32 k = 0; k < kAxFrameSamples; ++k) put32(kBufA + 4 * k, 3 * k + 1);
    rt::axRunCommandList(kList, n);
    EXPECT_EQ(rt::rd32(kBufB + 4 * 10), 31u);
    EXPECT_EQ(rt::rd32(kBufB + 640 + 4 * 10), 31u);   // bus 1 = bus 0
    EXPECT_EQ(rt::rd32(kOut + 4 * 10), 0u);           // after the continuation: not run
}

TEST_F(AxList, ListsThatContinueIntoThemselvesEnd) {
    // A list that adds A and continues into itself, and two lists continuing into each other.
    for (u32 k = 0; k < kAxFrameSamples; ++k) put32(kBufA + 4 * k, 1);
    u32 n = list(kList, {9, hi(kBufA), lo(kBufA), 13, hi(kList), lo(kList), 7});
    for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
    std::string log = printed([&] { rt::axRunCommandList(kList, n); });
    EXPECT_EQ(log, "[ax] command list continued more than 64 times; rest skipped\n");
    EXPECT_EQ(g_axBus[0][0], static_cast<s32>(rt::kAxRunJumps + 1));   // the first list and 64 continuations

    list(kList, {13, hi(kList2), lo(kList2), 4});
    list(kList2, {13, hi(kList), lo(kList), 4});
    log = printed([&] { rt::axRunCommandList(kList, 4); });
    EXPECT_EQ(log, "[ax] command list continued more than 64 times; rest skipped\n");
}

TEST_F(AxList, LongListsAreCut) {
    // 5000 adds in one list: the list stops after 4096 commands without a message.
    for (u32 k = 0; k < kAxFrameSamples; ++k) put32(kBufA + 4 * k, 1);
    for (u32 i = 0; i < 5000; ++i) list(kList + 6 * i, {9, hi(kBufA), lo(kBufA)});
    for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
    EXPECT_EQ(printed([] { rt::axRunCommandList(kList, 3 * 5000); }), "");
    EXPECT_EQ(g_axBus[0][159], 4096);
    // Continuing into that list again and again: the run stops at its command budget.
    u32 tail = kList + 6 * 4095;
    list(tail, {13, hi(kList), lo(kList), 3 * 5000});
    std::string log = printed([] { rt::axRunCommandList(kList, 3 * 5000); });
    EXPECT_EQ(log, "[ax] command list run passed 16384 commands; rest skipped\n");
    EXPECT_EQ(g_axBus[0][0], 4096 + 4 * 4095);   // the run's budget less the continuations
}

TEST_F(AxList, AddressesReachMainMemoryOnly) {
    // The register window's addresses (here the DSP's own mailboxes) are taken as main memory:
    // a list can neither reach a register nor re-enter the DSP.
    u32 n = list(kList, {6, 0xCC00, 0x5000, 15});
    u16 mailbox = static_cast<u16>(rt::hwRead16(0x5000));
    rt::axRunCommandList(kList, n);
    EXPECT_EQ(rt::hwRead16(0x5000), mailbox);
    EXPECT_EQ(guestS32(0x80005000 + 4 * 3), 0x5A5A);   // bus 0 landed in main memory
    // Physical and cached forms of an address are the same memory.
    n = list(kList, {6, hi(kBufA & 0x01FFFFFF), lo(kBufA), 15});
    rt::axRunCommandList(kList & 0x01FFFFFF, n);
    EXPECT_EQ(guestS32(kBufA + 4 * 159), 0x5A5A);
}

TEST_F(AxList, UnknownCommandsEndTheListAndAreLoggedFiveTimes) {
    std::string log;
    for (u32 cmd : {1u, 8u, 11u, 12u, 16u, 0xFFFFu, 1u}) {
        u32 n = list(kList, {cmd, 6, hi(kBufA), lo(kBufA)});
        log += printed([&] { rt::axRunCommandList(kList, n); });
    }
    EXPECT_EQ(log,
              "[ax] unknown command 0001; rest of the list skipped\n"
              "[ax] unknown command 0008; rest of the list skipped\n"
              "[ax] unknown command 000B; rest of the list skipped\n"
              "[ax] unknown command 000C; rest of the list skipped\n"
              "[ax] unknown command 0010; rest of the list skipped\n");
    EXPECT_EQ(rt::rd32(kBufA), 0u);
}

}  // namespace
