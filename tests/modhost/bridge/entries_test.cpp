// Replaced game functions: a jmp written over a described PC function's entry puts an override
// on each of its GameCube copies, which follows the written jump at every call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "modhost/bridge/entries.h"
#include "modhost/bridge/run.h"
#include "modhost/bridge/pcmap_parse.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::flagged;
using interp_fixture::kRelId;
using interp_fixture::sym;

class EntryTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        interp_fixture::linkRel(true);
        useMap("func 402000 " + hex(sym("ret_one")) + ",m9:1:0 - ret=eax # ret_one\n"
               "func 402100 " + hex(sym("ret_two")) + " - ret=eax\n"
               "func 402200 m9:1:0 - ret=eax # only in the module\n"
               "func 402300 " + hex(sym("ret_one") + 4) + ",80003106 - # no function starts there\n");
    }
    void writeJump(u32 pc, u32 target) {
        const u32 d = target - (pc + 5);
        const u8 bytes[] = {0xE9, u8(d), u8(d >> 8), u8(d >> 16), u8(d >> 24)};
        for (u32 k = 0; k < 5; ++k) mod.writtenBytes[pc + k] = bytes[k];
    }
    void writeOwnBytes(u32 pc) {
        for (u32 k = 0; k < 5; ++k) mod.writtenBytes.erase(pc + k);
    }
    const mh::FuncMap& entry(u32 pc) { return mh::g_pcMap.funcs.at(pc); }
    u32 gameCall(const char* name) {
        c.r[3] = 0;
        c.call(sym(name));
        return c.r[3];
    }
};

TEST_F(EntryTest, EveryCopyRunsTheModsFunctionAndSaysSoOnce) {
    const u32 returns22 = place(x86::kReturns22);
    writeJump(0x402000, returns22);
    EXPECT_EQ(logged([&] { mh::watchEntry(entry(0x402000)); }), "");
    EXPECT_TRUE(flagged("ret_one"));
    EXPECT_TRUE(flagged("rel"));   // the module's copy, by its section-relative address
    EXPECT_EQ(mod.modChanges[""].entries, std::vector<u32>{0x402000});
    EXPECT_EQ(logged([&] { EXPECT_EQ(gameCall("ret_one"), 0x22u); }),
              "[modhost]  replaces PC 00402000 (GameCube " + hex(sym("ret_one")) + ", by 0E000000) ret_one\n");
    EXPECT_EQ(logged([&] { EXPECT_EQ(gameCall("ret_one"), 0x22u); }), "");
    // Patched again: recorded again, the overrides stand, the next call follows the new jump.
    writeJump(0x402000, place(x86::kCapture));
    mh::watchEntry(entry(0x402000));
    EXPECT_EQ(mod.modChanges[""].entries, (std::vector<u32>{0x402000, 0x402000}));
    EXPECT_EQ(gameCall("ret_one"), sym("ret_one"));   // the capture returns the PC function itself
    EXPECT_EQ(seen(0), mh::kRunReturnMarker);
    // The PC image's own bytes written back: the game's own code.
    writeOwnBytes(0x402000);
    EXPECT_EQ(gameCall("ret_one"), 1u);
}

TEST_F(EntryTest, AJumpToAnotherPcFunctionRunsItsCopy) {
    writeJump(0x402000, 0x402100);
    mh::watchEntry(entry(0x402000));
    EXPECT_EQ(gameCall("ret_one"), 2u);
    // A function whose only copy lies in a module that is not linked: the game's own code.
    writeJump(0x402000, 0x402200);
    interp_fixture::linkRel(false);
    EXPECT_EQ(gameCall("ret_one"), 1u);
    // A jump that leads into no described function.
    writeJump(0x402000, 0x402004);
    EXPECT_EQ(gameCall("ret_one"), 1u);
}

TEST_F(EntryTest, JumpsThatComeBackRunTheFunctionsOwnCode) {
    writeJump(0x402000, 0x402100);
    writeJump(0x402100, 0x402000);
    mh::watchEntry(entry(0x402000));
    mh::watchEntry(entry(0x402100));
    EXPECT_EQ(gameCall("ret_one"), 1u);   // A, then B, then A's own code
    EXPECT_EQ(gameCall("ret_two"), 2u);   // B, then A, then B's own code
}

TEST_F(EntryTest, ACopyThatIsNoFunctionIsReportedOnce) {
    writeJump(0x402300, kCode);
    EXPECT_EQ(logged([&] { mh::watchEntry(entry(0x402300)); }),
              "[modhost] PC 00402300: none of its GameCube copies is a function\n");
    EXPECT_EQ(logged([&] { mh::watchEntry(entry(0x402300)); }), "");
    EXPECT_EQ(mod.modChanges[""].entries.size(), 2u);
}

// Run by bridge.entries.skipped with ZPR_BRIDGE_SKIP=entry.
TEST_F(EntryTest, SkippedEntriesKeepTheirGameCode) {
    if (!std::getenv("ZPR_BRIDGE_SKIP")) GTEST_SKIP() << "run by bridge.entries.skipped";
    writeJump(0x402000, place(x86::kReturns22));
    mh::watchEntry(entry(0x402000));
    EXPECT_FALSE(flagged("ret_one"));
    EXPECT_TRUE(mod.modChanges.empty());
    EXPECT_EQ(gameCall("ret_one"), 1u);
}

}  // namespace
