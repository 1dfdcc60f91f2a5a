// The retrace thread's rate, and PADRead: host pads, recorded input, the chat line and the
// overlay menu, and the connected mask.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "hw_fixture.h"
#include "platform/platform.h"
#include "runtime/core/mmio.h"
#include "runtime/frontend/host_input.h"
#include "runtime/hw/pad.h"
#include "runtime/hw/vi.h"

namespace {

using namespace rt;
namespace fs = std::filesystem;

TEST(Vi, RetracesAboutSixtyTimesASecond) {
    hw_fixture::install();
    Ctx c;
    // Taken before the retrace thread starts, so the time that passed since is never less
    // than the thread's own: the retraces a period each allows are an upper bound however
    // late this thread runs.
    const auto start = std::chrono::steady_clock::now();
    auto periodsSinceStart = [&start] {
        const auto passed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        return static_cast<u64>(passed.count() / kFieldPeriodNs);
    };
    hw_fixture::hle("VIInit", c);
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"VIInit_orig 0 0"});
    hw_fixture::hle("VIInit", c);   // a second VIInit starts no second thread
    u64 n = viRetraceCount();
    EXPECT_LE(n, periodsSinceStart());   // the first retrace comes one period after VIInit
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000));
    n = viRetraceCount();
    // A loaded machine makes the retrace thread late, and a late thread restarts its schedule
    // rather than firing a burst, so only the upper bound is tight.
    EXPECT_GE(n, 50u);
    EXPECT_LE(n, periodsSinceStart());
    EXPECT_GT(viLastRetraceTime(), 0.0);
    hw_fixture::runInterrupts();
    EXPECT_EQ(hwRead16(0x2030) & 0x8000, 0x8000);
}

PadStatus pad(u16 buttons, s8 stickX, s8 err) {
    PadStatus p{};
    p.buttons = static_cast<u16>(buttons >> 8 | buttons << 8);
    p.stickX = stickX;
    p.triggerL = 40;
    p.analogB = 7;
    p.err = err;
    return p;
}

TEST(Pad, ChatClearsPortZeroAndTheMenuEveryPort) {
    struct Case {
        bool chat, menu;
        bool cleared[4];
    } cases[] = {
        {false, false, {false, false, false, false}},
        {true, false, {true, false, false, false}},
        {false, true, {true, true, true, true}},
        {true, true, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        PadStatus pads[4] = {pad(kPadA, 50, 0), pad(kPadB, -20, 0), pad(kPadStart, 1, kPadErrNoController), pad(0, 3, 0)};
        PadStatus before[4];
        std::memcpy(before, pads, sizeof pads);
        applyInputOverlays(pads, c.chat, c.menu);
        for (int p = 0; p < 4; ++p) {
            PadStatus expected = before[p];
            if (c.cleared[p]) {
                expected = PadStatus{};
                expected.err = before[p].err;
            }
            EXPECT_EQ(std::memcmp(&pads[p], &expected, sizeof expected), 0) << c.chat << c.menu << " port " << p;
        }
        EXPECT_EQ(padConnectedMask(pads), 0xD0000000u);   // the error bytes, and so the mask, stay
    }
}

// A TAS file: the 256-byte header, then one 8-byte record per poll.
struct TasPoll {
    u16 word;
    u8 triggerL, triggerR, stickX, stickY, substickX, substickY;
};
std::string writeTas(const std::vector<TasPoll>& polls) {
    std::string path = (fs::temp_directory_path() / ("zprx_tas_" + std::to_string(platform::currentProcessId()) + ".tas")).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string header(256, 'H');
    out.write(header.data(), 256);
    for (const TasPoll& p : polls) {
        const char r[8] = {static_cast<char>(p.word & 0xFF), static_cast<char>(p.word >> 8), static_cast<char>(p.triggerL),
                           static_cast<char>(p.triggerR), static_cast<char>(p.stickX), static_cast<char>(p.stickY),
                           static_cast<char>(p.substickX), static_cast<char>(p.substickY)};
        out.write(r, 8);
    }
    return path;
}

TEST(Pad, TasRecordsDecodeEveryButtonAndStick) {
    const u8 records[] = {0xFF, 0x0F, 200, 10, 228, 28, 128, 255,   // every button; sticks +100, -100, 0, +127
                          0x01, 0x00, 0, 0, 128, 128, 128, 128,     // start alone
                          0x00, 0x08, 0, 0, 0, 0, 0, 0};            // R alone
    std::vector<u8> data(256 + sizeof records);
    std::memcpy(data.data() + 256, records, sizeof records);
    PadStatus p;
    ASSERT_TRUE(tasRecord(data, 0, p));
    EXPECT_EQ(p.buttons, 0x7F1F);   // big-endian 0x1F7F: all twelve buttons
    EXPECT_EQ(p.triggerL, 200);
    EXPECT_EQ(p.triggerR, 10);
    EXPECT_EQ(p.stickX, 100);
    EXPECT_EQ(p.stickY, -100);
    EXPECT_EQ(p.substickX, 0);
    EXPECT_EQ(p.substickY, 127);
    EXPECT_EQ(p.err, 0);
    ASSERT_TRUE(tasRecord(data, 1, p));
    EXPECT_EQ(p.buttons, 0x0010);   // start, 0x1000 big-endian
    ASSERT_TRUE(tasRecord(data, 2, p));
    EXPECT_EQ(p.buttons, 0x2000);   // R, 0x0020 big-endian
    ASSERT_TRUE(tasRecord(data, -7, p));   // before the start: record 0
    EXPECT_EQ(p.stickX, 100);
    EXPECT_FALSE(tasRecord(data, 3, p));
    data.pop_back();
    EXPECT_FALSE(tasRecord(data, 2, p));
}

struct PadRead : ::testing::Test {
    std::string tas;
    void SetUp() override { hw_fixture::install(); }
    void TearDown() override {
        if (!tas.empty()) fs::remove(tas);
    }
    static u32 read(PadStatus out[4]) {
        Ctx c;
        c.r[3] = 0x80180000;
        hw_fixture::hle("PADRead", c);
        std::memcpy(out, hostp(0x80180000), 48);
        return c.r[3];
    }
};

TEST_F(PadRead, HostPadsReachTheGuestWithTheConnectedMask) {
    PadStatus host[4] = {pad(0, 0, kPadErrNoController), pad(kPadX, -5, 0), pad(0, 0, kPadErrNoController), pad(kPadY, 9, 0)};
    storeHostPads(host);
    PadStatus got[4];
    EXPECT_EQ(read(got), 0x50000000u);
    EXPECT_EQ(std::memcmp(got, host, sizeof host), 0);
    EXPECT_EQ(g_padPolls.load(), 1u);
}

TEST_F(PadRead, TasReplacesPortZeroByPollAndCountsItConnected) {
    tas = writeTas({{0x0002, 1, 2, 138, 118, 128, 128}, {0x0004, 3, 4, 128, 128, 148, 108}});
    platform::setEnv("ZPR_TAS", tas.c_str());
    platform::setEnv("ZPR_TAS_MODE", "read");
    PadStatus host[4] = {pad(kPadStart, 77, kPadErrNoController), pad(kPadX, -5, 0), pad(0, 0, kPadErrNoController),
                         pad(0, 0, kPadErrNoController)};
    storeHostPads(host);
    PadStatus got[4];
    EXPECT_EQ(read(got), 0xC0000000u);   // port 0 from the file counts as connected
    EXPECT_EQ(got[0].buttons, 0x0001);   // A
    EXPECT_EQ(got[0].stickX, 10);
    EXPECT_EQ(got[0].stickY, -10);
    EXPECT_EQ(got[0].triggerR, 2);
    EXPECT_EQ(std::memcmp(&got[1], &host[1], sizeof host[1]), 0);
    read(got);
    EXPECT_EQ(got[0].buttons, 0x0002);   // B: the second poll
    EXPECT_EQ(got[0].substickX, 20);
    read(got);   // past the file's end: port 0 is the host's again
    EXPECT_EQ(std::memcmp(&got[0], &host[0], sizeof host[0]), 0);
}

TEST_F(PadRead, TasFollowsRetracesSincePadInitByDefault) {
    tas = writeTas({{0x0002, 0, 0, 128, 128, 128, 128}, {0x0004, 0, 0, 128, 128, 128, 128}});
    platform::setEnv("ZPR_TAS", tas.c_str());
    Ctx c;
    hw_fixture::hle("PADInit", c);
    PadStatus got[4];
    // No retrace between the polls: both read the record of retrace 0, where read mode would advance.
    for (int i = 0; i < 2; ++i) {
        read(got);
        EXPECT_EQ(got[0].buttons, 0x0001) << i;
    }
    platform::setEnv("ZPR_TAS_OFFSET", "1");   // read once, at the first use: no effect now
    read(got);
    EXPECT_EQ(got[0].buttons, 0x0001);
}

TEST_F(PadRead, NegativeTasOffsetBeyondTheIndexReplaysTheFirstRecord) {
    tas = writeTas({{0x0002, 0, 0, 128, 128, 128, 128}, {0x0004, 0, 0, 128, 128, 128, 128}});
    platform::setEnv("ZPR_TAS", tas.c_str());
    platform::setEnv("ZPR_TAS_MODE", "read");
    platform::setEnv("ZPR_TAS_OFFSET", "-5");
    PadStatus got[4];
    for (int i = 0; i < 3; ++i) {
        read(got);
        EXPECT_EQ(got[0].buttons, 0x0001) << i;
    }
}

TEST_F(PadRead, MissingTasFileLeavesTheHostPads) {
    platform::setEnv("ZPR_TAS", "/nonexistent/input.tas");
    PadStatus host[4] = {pad(kPadZ, 1, 0), pad(0, 0, kPadErrNoController), pad(0, 0, kPadErrNoController),
                         pad(0, 0, kPadErrNoController)};
    storeHostPads(host);
    PadStatus got[4];
    EXPECT_EQ(read(got), 0x80000000u);
    EXPECT_EQ(std::memcmp(got, host, sizeof host), 0);
}

TEST(PadInit, RecordsTheRetraceAndSucceeds) {
    hw_fixture::install();
    Ctx c;
    for (const char* name : {"PADInit", "PADReset", "PADRecalibrate"}) {
        c.r[3] = 0;
        hw_fixture::hle(name, c);
        EXPECT_EQ(c.r[3], 1u) << name;
    }
    EXPECT_EQ(g_padInitRetrace.load(), viRetraceCount());
}

}  // namespace
