// Mod code's reads and writes of the PC executable through the real mod-host memory:
// variables mirrored into GameCube memory in its byte order, everything else recorded for
// translation and for taking back, reads answered in their order, unanswered ones reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bridge_fixture.h"
#include "modhost/bridge/pc_memory.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/x86/threads.h"
#include "runtime/core/dispatch.h"

namespace {

using namespace bridge_test;
using interp_fixture::kRelId;

// Pointers that pass the pointer slots come back marked, so a test sees which were translated.
struct MarkingHost : mh::Host {
    mh::u32 toGameCube(mh::u32 v) override { return v + 0x1000; }
    mh::u32 toPc(mh::u32 v) override { return v - 0x1000; }
};

class PcMemoryTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        hostObject = std::make_unique<MarkingHost>();
        h = hostObject.get();
        h->modName = "first";
        useMap("data 401000 80100000 16 ptr # pointers\n"
               "data 401010 80100010 8 elem=2\n"
               "data 401018 80100018 4 elem=1\n"
               "data 401020 m9:1:100 8\n"
               "insn 402000 8B4508 80003100\n"
               "func 403000 80003200 -\n");
        for (u32 k = 0; k < 0x20; ++k) rt::wr8(0x80100000 + k, 0);
    }
    std::vector<u8> gameCube(u32 a, u32 n) {
        std::vector<u8> bytes;
        for (u32 k = 0; k < n; ++k) bytes.push_back(static_cast<u8>(rt::rd8(a + k)));
        return bytes;
    }
    mh::Memory& m() { return h->memory; }
};

TEST_F(PcMemoryTest, VariablesLiveInTheirGameCubeCopiesInItsByteOrder) {
    struct Case {
        const char* what;
        std::function<void(mh::Memory&)> write;
        u32 gameCubeAt;
        std::vector<u8> gameCube;
    };
    const Case cases[] = {
        {"a pointer element: translated, most significant byte first",
         [](mh::Memory& m) { m.wr32(0x401004, 0x00403000); }, 0x80100004, {0x00, 0x40, 0x40, 0x00}},
        {"two 2-byte writes: untranslated, reversed in place",
         [](mh::Memory& m) { m.wr16(0x401004, 0x3000); m.wr16(0x401006, 0x0040); }, 0x80100004, {0x00, 0x40, 0x30, 0x00}},
        {"a 4-byte write off the element boundary: untranslated",
         [](mh::Memory& m) { m.wr32(0x401002, 0x00403000); }, 0x80100000, {0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}},
        {"an 8-byte write over two pointers: untranslated",
         [](mh::Memory& m) { m.wr64(0x401008, 0x0000000200000001); }, 0x80100008, {0, 0, 0, 1, 0, 0, 0, 2}},
        {"elements of 2 bytes", [](mh::Memory& m) { m.wr32(0x401010, 0x44332211); }, 0x80100010, {0x22, 0x11, 0x44, 0x33}},
        {"elements of 1 byte keep their order", [](mh::Memory& m) { m.wr32(0x401018, 0x44332211); }, 0x80100018,
         {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        for (u32 k = 0; k < 0x20; ++k) rt::wr8(0x80100000 + k, 0);
        c.write(m());
        EXPECT_EQ(gameCube(c.gameCubeAt, static_cast<u32>(c.gameCube.size())), c.gameCube) << c.what;
    }
    EXPECT_TRUE(h->writtenBytes.empty());
    EXPECT_TRUE(h->pendingWrites.empty());
    EXPECT_TRUE(h->patchRuns.empty());
}

TEST_F(PcMemoryTest, VariablesReadBackAsThePcWroteThem) {
    m().wr32(0x401004, 0x00403000);
    EXPECT_EQ(m().rd32(0x401004), 0x00403000u);          // translated both ways
    EXPECT_EQ(m().rd16(0x401004), 0x4000u);              // the GameCube bytes, untranslated
    EXPECT_EQ(m().rd64(0x401000), 0x0040400000000000u);  // 8 bytes: untranslated
    m().wr32(0x401010, 0x44332211);
    EXPECT_EQ(m().rd32(0x401010), 0x44332211u);
    EXPECT_EQ(m().rd8(0x401011), 0x22u);
    // The game's own change is what the mod reads next.
    rt::wr16(0x80100012, 0xBEEF);
    EXPECT_EQ(m().rd16(0x401012), 0xBEEFu);
}

TEST_F(PcMemoryTest, AVariableWriteSavesTheGameCubeByteOnce) {
    rt::wr8(0x80100013, 0x5A);
    m().wr8(0x401012, 1);   // elem 2: PC 401012 is GameCube 80100013
    m().wr8(0x401012, 2);
    const mh::ModChanges& r = h->modChanges.at("first");
    EXPECT_EQ(r.savedGameCubeBytes, (std::map<u32, u8>{{0x80100013, 0x5A}}));
    EXPECT_TRUE(r.savedWritten.empty());
    EXPECT_EQ(rt::rd8(0x80100013), 2u);
}

TEST_F(PcMemoryTest, AVariableInAnUnlinkedModuleWaitsForTheLink) {
    const u32 base = rt::g_relBasePtr[kRelId][1];
    m().wr32(0x401020, 0x11223344);
    m().wr8(0x401024, 0x55);
    const u64 key = u64{kRelId} << 40 | u64{1} << 32;
    EXPECT_EQ(h->relDataBytes, (std::map<u64, u8>{{key | 0x100, 0x11}, {key | 0x101, 0x22}, {key | 0x102, 0x33},
                                                   {key | 0x103, 0x44}, {key | 0x107, 0x55}}));
    EXPECT_EQ(h->modChanges.at("first").relDataKeys,
              (std::vector<u64>{key | 0x103, key | 0x102, key | 0x101, key | 0x100, key | 0x107}));
    EXPECT_TRUE(h->modChanges.at("first").savedGameCubeBytes.empty());
    EXPECT_EQ(m().rd32(0x401020), 0x11223344u);   // from the kept bytes
    EXPECT_EQ(m().rd32(0x401024), 0x55u);         // bytes nobody wrote read 0

    // The link brings the bytes into the module's memory (the runtime calls the observer).
    rt::g_relLinkObserver = mh::onRelLink;
    mh::Host& shared = mh::host();
    shared.relDataBytes = h->relDataBytes;
    for (u32 k = 0; k < 8; ++k) rt::wr8(base + 0x100 + k, 0);
    logged([] { rt::relLink(kRelId); });
    EXPECT_EQ(gameCube(base + 0x100, 8), (std::vector<u8>{0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0x55}));
    // While linked, writes reach memory at once and still keep their bytes for the next link.
    m().wr8(0x401021, 0x66);
    EXPECT_EQ(rt::rd8(base + 0x102), 0x66u);
    EXPECT_EQ(h->relDataBytes.at(key | 0x102), 0x66);
    EXPECT_EQ(h->modChanges.at("first").savedGameCubeBytes, (std::map<u32, u8>{{base + 0x102, 0x33}}));
    logged([] { rt::relUnlink(kRelId); });
    rt::g_relLinkObserver = nullptr;
}

// The observer waits for mod code that holds the guest lock on another thread.
TEST_F(PcMemoryTest, TheLinkWaitsForTheGuestLock) {
    std::atomic<bool> held{false}, released{false};
    std::thread mod([&] {
        mh::GuestLock lock;
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
    });
    while (!held) std::this_thread::yield();
    rt::g_relLinkObserver = mh::onRelLink;
    logged([] { rt::relLink(kRelId); });
    EXPECT_TRUE(released);
    mod.join();
    logged([] { rt::relUnlink(kRelId); });
    rt::g_relLinkObserver = nullptr;
}

TEST_F(PcMemoryTest, CodeWritesAreRecordedForTranslationAndTakingBack) {
    m().wr8(0x402000, 0x90);
    m().wr8(0x402000, 0xCC);
    h->modName = "second";
    m().wr8(0x402000, 0xC3);
    EXPECT_EQ(h->writtenBytes, (std::map<u32, u8>{{0x402000, 0xC3}}));
    EXPECT_EQ(h->pendingWrites, (std::vector<u32>{0x402000, 0x402000, 0x402000}));
    EXPECT_EQ(h->modChanges.at("first").savedWritten, (std::map<u32, mh::s32>{{0x402000, -1}}));
    EXPECT_EQ(h->modChanges.at("second").savedWritten, (std::map<u32, mh::s32>{{0x402000, 0xCC}}));
    EXPECT_EQ(m().rd8(0x402000), 0xC3u);   // before any translation
}

TEST_F(PcMemoryTest, ChangesAreRecordedUnderTheModStartedLast) {
    h->modName = "A";
    m().wr8(0x402001, 1);
    h->modName = "B";   // a hook of A's running after B started writes under B's name
    m().wr8(0x402002, 2);
    EXPECT_EQ(h->modChanges.at("A").savedWritten.size(), 1u);
    EXPECT_EQ(h->modChanges.at("B").savedWritten, (std::map<u32, mh::s32>{{0x402002, -1}}));
}

TEST_F(PcMemoryTest, ConsecutiveBytesOfOneModMakeOneRun) {
    const u32 x = 0x404000;
    m().wr32(x, 0x04030201);
    m().wr32(x + 4, 0x08070605);
    m().wr32(x - 4, 0x0C0B0A09);
    h->modName = "second";
    m().wr32(x + 8, 0x100F0E0D);
    ASSERT_EQ(h->patchRuns.size(), 3u);
    EXPECT_EQ(h->patchRuns[0].start, x);
    EXPECT_EQ(h->patchRuns[0].bytes, (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(h->patchRuns[1].start, x - 4);
    EXPECT_EQ(h->patchRuns[1].modName, "first");
    EXPECT_EQ(h->patchRuns[2].start, x + 8);
    EXPECT_EQ(h->patchRuns[2].modName, "second");
}

TEST_F(PcMemoryTest, ReadsTakeTheFirstAnswerThatApplies) {
    // Without an image: the written byte, then the map's instruction bytes, then 0.
    m().wr8(0x402001, 0x77);
    EXPECT_EQ(m().rd32(0x401FFF), 0x08778B00u);
    EXPECT_EQ(m().rd8(0x402000), 0x8Bu);
    EXPECT_EQ(m().rd8(0x402001), 0x77u);
    EXPECT_EQ(m().rd8(0x402002), 0x08u);
    EXPECT_EQ(m().rd8(0x402003), 0u);
    // With an image: its bytes answer where nothing else does.
    h->pcImage.assign(0x10000, 0xEE);
    EXPECT_EQ(m().rd32(0x402000), 0xEE08778Bu);
    EXPECT_EQ(m().rd8(0x401000), 0u);       // a variable: its GameCube copy, not the image
    EXPECT_EQ(m().rd8(0x40FFFF), 0xEEu);
    EXPECT_EQ(m().rd8(0x410000), 0u);       // past the image
}

TEST_F(PcMemoryTest, UnansweredReadsAreReportedOncePerBlockAndSixtyFourTimes) {
    std::string log = logged([&] {
        m().rd8(0x405003);
        m().rd32(0x405008);   // the same block
        m().rd8(0x403000);    // a function's entry
        m().rd8(0x40300F);    // the block that starts at one
        m().rd8(0x403010);
    });
    EXPECT_EQ(log, "[modhost] first read PC address 00405003, which has no translation yet\n"
                   "[modhost] first read PC address 00403010, which has no translation yet\n");
    log = logged([&] {
        for (u32 k = 0; k < 70; ++k) m().rd8(0x406000 + 16 * k);
    });
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 62);
    EXPECT_NE(log.find("00406000"), std::string::npos);
    EXPECT_EQ(log.find("00406" "3E0"), std::string::npos);   // the 63rd block of this loop, the 65th in all
}

TEST_F(PcMemoryTest, AWrittenJumpTarget) {
    struct Case {
        std::vector<u8> bytes;
        u32 target;
    };
    const Case cases[] = {
        {{0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, 0x404000},   // the jump to itself
        {{0xE9, 0x00, 0x01, 0x00, 0x00}, 0x404105},
        {{0xE9, 0xFB, 0xFF, 0xFF}, 0},                // four of the five bytes
        {{0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        h->writtenBytes.clear();
        for (u32 k = 0; k < c.bytes.size(); ++k) m().wr8(0x404000 + k, c.bytes[k]);
        EXPECT_EQ(h->writtenJumpTarget(0x404000), c.target) << c.bytes.size();
    }
    // Bytes of several mods make one jump.
    h->writtenBytes.clear();
    m().wr8(0x404000, 0xE9);
    h->modName = "second";
    m().wr32(0x404001, 0xFFFFFFFB);
    EXPECT_EQ(h->writtenJumpTarget(0x404000), 0x404000u);
}

TEST_F(PcMemoryTest, PcGlobalBlocksAreTheHostsOwnMemory) {
    const u32 block = h->pcGlobal(0x405000, 8);
    EXPECT_EQ(h->pcGlobalAddress(0x405000), block);
    EXPECT_EQ(h->pcGlobalAddress(0x405007), block + 7);
    EXPECT_EQ(h->pcGlobalAddress(0x405008), 0u);
    EXPECT_EQ(h->pcGlobalAddress(0x404FFF), 0u);
    const std::string log = logged([&] {
        m().wr32(0x405004, 0xDDCCBBAA);
        EXPECT_EQ(m().rd32(0x405004), 0xDDCCBBAAu);
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(m().rd32(block + 4), 0xDDCCBBAAu);
    EXPECT_TRUE(h->writtenBytes.empty());
    EXPECT_TRUE(h->modChanges.empty());
}

TEST_F(PcMemoryTest, CountsOutsideOneToEightDoNothing) {
    EXPECT_EQ(h->read(0x402000, 0), 0u);
    EXPECT_EQ(h->read(0x402000, 9), 0u);
    EXPECT_EQ(h->read(0x402000, -1), 0u);
    h->write(0x402000, ~u64{0}, 0);
    h->write(0x402000, ~u64{0}, 64);
    EXPECT_TRUE(h->writtenBytes.empty());
}

}  // namespace
