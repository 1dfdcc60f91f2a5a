// The audio DMA: its rounds as a pure step, the thread streaming a guest buffer into the
// audio output, AIInit's interrupt handlers; and ARAM DMA.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "hw_fixture.h"
#include "platform/platform.h"
#include "runtime/core/irq.h"
#include "runtime/core/mmio.h"
#include "runtime/core/sched.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/audio.h"

namespace {

using namespace rt;
namespace fs = std::filesystem;

TEST(AiRound, LengthZeroWithTheStartBitPushesNothingAndAdvancesOneBlock) {
    AiStream s;
    AiRound r = aiNextRound(s, 0x8000, 0x0123, 0x4567);
    EXPECT_FALSE(r.push);
    EXPECT_EQ(r.periodNs, 250000);
    EXPECT_EQ(s.blocks, 0u);
}

TEST(AiRound, BlockAddressLengthAndSchedule) {
    AiStream s;
    AiRound r = aiNextRound(s, 0x8004, 0xFD23, 0x456F);   // address bits beyond 26 and below 5 are dropped
    EXPECT_TRUE(r.push);
    EXPECT_EQ(r.address, 0x81234560u);
    EXPECT_EQ(r.length, 128u);
    EXPECT_EQ(r.periodNs, 4 * 250000);
    // Without the start bit nothing plays, but the schedule still advances by the length.
    r = aiNextRound(s, 0x0004, 0x0123, 0x4560);
    EXPECT_FALSE(r.push);
    EXPECT_EQ(r.periodNs, 4 * 250000);
}

TEST(AiRound, TheFifthRepeatOfABufferIsSilenceAndANewAddressResets) {
    AiStream s;
    u32 played[7];
    const u16 lo[7] = {0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x2000};
    for (int i = 0; i < 7; ++i) played[i] = aiNextRound(s, 0x8001, 0x0001, lo[i]).address;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(played[i], 0x80011000u) << i;
    EXPECT_EQ(played[4], 0u);
    EXPECT_EQ(played[5], 0u);
    EXPECT_EQ(played[6], 0x80012000u);
    EXPECT_EQ(s.replays, 5u);
}

TEST(AiRound, ReplaysAreReportedEvery12000Blocks) {
    AiStream s;
    std::vector<u32> reports;
    // The first 12000 blocks replay one buffer, the next 12000 alternate between two.
    for (int i = 0; i < 24000; ++i)
        if (u32 n = aiNextRound(s, 0x8001, 0, i < 12000 ? 0x20 : (i & 1 ? 0x40 : 0x60)).replaysToReport) reports.push_back(n);
    EXPECT_EQ(reports, std::vector<u32>{11999});
}

TEST(AiThread, StreamsTheBufferAndRaisesTheInterruptEachRound) {
    hw_fixture::install();
    const std::string dump = (fs::temp_directory_path() / ("zprx_ai_" + std::to_string(platform::currentProcessId()) + ".raw")).string();
    platform::setEnv("ZPR_AUDIO_DUMP", dump.c_str());
    audioOpen(false, 1.0f);
    for (u32 i = 0; i < 8; ++i) wr32(0x80250000 + 4 * i, 0x00010002 + i);
    hwWrite16(0x5030, 0x0025);
    hwWrite16(0x5032, 0x0000);
    hwWrite16(0x5036, 0x8001);
    Ctx c;
    hw_fixture::hle("AIStartDMA", c);
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"AIStartDMA_orig 0 0"});
    // Six blocks take 30 ms; a loaded machine runs the audio thread late, so wait for them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto played = [&] {
        std::error_code e;
        std::lock_guard lock(sched::g_mutex);
        return sched::g_interrupts.size() >= 5 && fs::file_size(dump, e) >= 6 * 32 && !e;
    };
    while (!played() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard lock(sched::g_mutex);
        EXPECT_GE(sched::g_interrupts.size(), 5u);
    }
    hw_fixture::runInterrupts();
    EXPECT_EQ(hwRead16(0x500A) & 0x08, 0x08);

    std::ifstream in(dump, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(dump);
    ASSERT_GE(bytes.size(), 6u * 32);
    std::vector<s16> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    // Four plays of the buffer (nobody swapped it), then silence.
    for (int block = 0; block < 6; ++block)
        for (int f = 0; f < 8; ++f) {
            EXPECT_EQ(s[16 * block + 2 * f], block < 4 ? 2 + f : 0) << block;
            EXPECT_EQ(s[16 * block + 2 * f + 1], block < 4 ? 1 : 0) << block;
        }
}

TEST(AiInit, InstallsTheGamesAudioInterruptHandlers) {
    hw_fixture::install();
    Ctx c;
    c.lr = 0x80001234;
    hw_fixture::hle("AIInit", c);
    EXPECT_EQ(hw_fixture::g_calls,
              (std::vector<std::string>{"__OSSetInterruptHandler 5 " + std::to_string(hw_fixture::kAIDHandler),
                                        "__OSSetInterruptHandler 8 " + std::to_string(hw_fixture::kAISHandler)}));
    EXPECT_EQ(c.lr, 0x80001234u);
}

TEST(AiInit, MissingSdkNamesSkipTheInstallation) {
    hw_fixture::installWithoutAudioNames();
    Ctx c;
    hw_fixture::hle("AIInit", c);
    EXPECT_TRUE(hw_fixture::g_calls.empty());
}

TEST(Aram, DmaBothWaysWrapsAt16MiB) {
    hw_fixture::install();
    Ctx c;
    c.r[13] = 0x80400000;
    hw_fixture::hle("__ARChecksize", c);
    EXPECT_EQ(rd32(0x80400000 - 29756), 0x01000000u);

    const char text[] = "sixteen bytes!!";
    std::memcpy(hostp(0x80100000), text, 16);
    c.r[3] = 0;   // main memory to ARAM
    c.r[4] = 0x80100000;
    c.r[5] = 0x01FFFFF8;   // 8 bytes before the end of a wrapped ARAM address
    c.r[6] = 16;
    hw_fixture::hle("ARStartDMA", c);
    EXPECT_EQ(std::memcmp(aramPtr(0xFFFFF8), text, 8), 0);
    EXPECT_EQ(std::memcmp(aramPtr(0), text + 8, 8), 0);
    EXPECT_EQ(aramPtr(0x1000010), aramPtr(0x10));

    c.r[3] = 1;   // ARAM to main memory
    c.r[4] = 0x80200000;
    c.r[5] = 0x00FFFFF8;
    hw_fixture::hle("ARStartDMA", c);
    EXPECT_EQ(std::memcmp(hostp(0x80200000), text, 16), 0);
    std::lock_guard lock(sched::g_mutex);
    EXPECT_EQ(sched::g_interrupts.size(), 2u);   // one ARAM interrupt per transfer
}

}  // namespace
