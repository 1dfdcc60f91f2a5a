// Translating written PC bytes: pads, function entries, the instructions a byte selects, bytes
// with no place, the state that makes a translation happen once, and replaced function bodies.
#include <gtest/gtest.h>

#include <algorithm>

#include "modhost/bridge/entries.h"
#include "modhost/bridge/pending.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;

class PendingTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        at = sym("int_kernel");
        rt::wr32(at, 0x41820010);       // beq .+16
        rt::wr32(at + 4, 0x38800005);   // li r4,5
        useMap("insn 401000 7410 " + hex(at) + " # je\n"
               "insn 401002 B905000000 " + hex(at + 4) + " # mov ecx,5\n"
               "pad 401100 16\n"
               "func 402000 " + hex(sym("ret_one")) + " - ret=eax len=16 # replaced\n");
        mod.modName = "m";
    }
    void write(u32 pc, const std::vector<u8>& bytes) {
        for (std::size_t k = 0; k < bytes.size(); ++k) mod.write(pc + static_cast<u32>(k), bytes[k], 1);
    }
    std::string translate() {
        return logged([&] { mod.translatePending(); });
    }
    // The word the interpreter sees at a, -1 when no patch stands there.
    mh::s64 patchAt(u32 a) {
        u32 w = 0;
        return rt::codePatchAt(a, w) ? mh::s64{w} : -1;
    }
    u32 at = 0;
};

TEST_F(PendingTest, AJumpNoppedOnceAndAgainAndWrittenBack) {
    write(0x401000, {0x90, 0x90});
    EXPECT_EQ(translate(), "[modhost] m: PC 00401000 je -> 1 GameCube instruction(s) from " + hex(at) + "\n");
    EXPECT_EQ(patchAt(at), 0x60000000);
    EXPECT_TRUE(mod.pendingWrites.empty());
    // Past the entry's bytes, where no PC image is loaded, the window reads int3, unwritten.
    const std::vector<u8>& state = mh::g_translatedInsns.at(0x401000).state;
    EXPECT_EQ(std::vector<u8>(state.begin() + 2, state.begin() + 24), std::vector<u8>(22, 0xCC));
    std::vector<u8> flags(24, 0);
    flags[0] = flags[1] = 1;
    EXPECT_EQ(std::vector<u8>(state.begin() + 24, state.end()), flags);
    // The same bytes again: nothing changes.
    write(0x401000, {0x90, 0x90});
    EXPECT_EQ(translate(), "");
    EXPECT_EQ(patchAt(at), 0x60000000);
    // The unpatched bytes written back: the patch goes, nothing replaces it.
    write(0x401000, {0x74, 0x10});
    EXPECT_EQ(translate(), "");
    EXPECT_EQ(patchAt(at), -1);
    EXPECT_TRUE(mod.modChanges["m"].unplaced.empty());
}

TEST_F(PendingTest, ALongerInstructionSelectsTheOnesItCovers) {
    // mov ecx,300 over the je and the first three bytes of the mov: both are translated (the
    // mov's bytes no longer decode as a mov at its own address: refused, with a reason).
    write(0x401000, {0xB9, 0x2C, 0x01, 0x00, 0x00});
    const std::string log = translate();
    EXPECT_NE(log.find("PC 00401000: je - can't translate: the instruction became a different one"), std::string::npos) << log;
    EXPECT_NE(log.find("PC 00401002: mov ecx,5 - can't translate"), std::string::npos) << log;
    EXPECT_EQ(mod.modChanges["m"].refused, (std::set<u32>{0x401000, 0x401002}));
    EXPECT_EQ(mh::g_translatedInsns.size(), 2u);
}

TEST_F(PendingTest, AByteThreeIntoAnUnwrittenTwoByteInstructionSelectsOnlyTheNext) {
    write(0x401003, {0x2C});
    const std::string log = translate();
    EXPECT_EQ(mh::g_translatedInsns.count(0x401000), 0u);
    EXPECT_EQ(mh::g_translatedInsns.count(0x401002), 1u);
    EXPECT_EQ(patchAt(at + 4), 0x3880002C) << log;
}

// An entry of 30 bytes (a mov behind redundant prefixes): only the window's 24 bytes are read.
TEST_F(PendingTest, AnEntryLongerThanTheWindow) {
    std::string bytes(50, '6');   // 25 0x66 prefixes ...
    useMap("insn 401200 " + bytes + "B905000000 " + hex(at + 4) + " # longer than the window\n");
    ASSERT_EQ(mh::g_pcMap.insns.at(0x401200).bytes.size(), 30u);
    write(0x401200, {0x90});
    const std::string log = translate();
    EXPECT_NE(log.find("PC 00401200: longer than the window - can't translate"), std::string::npos) << log;
    EXPECT_EQ(mh::g_translatedInsns.at(0x401200).state.size(), 48u);
}

TEST_F(PendingTest, BytesWithoutAPlaceAreRecordedAndLoggedAsRuns) {
    write(0x401100, {1, 2, 3});   // a pad: nothing
    EXPECT_EQ(translate(), "");
    write(0x404000, {1});
    write(0x405000, std::vector<u8>(10, 7));
    EXPECT_EQ(translate(), "[modhost] m patched PC 00404000-00404000: no GameCube place known (pcmap.txt)\n"
                           "[modhost] m patched PC 00405000-00405009: no GameCube place known (pcmap.txt)\n");
    EXPECT_EQ(mod.modChanges["m"].unplaced.size(), 11u);
}

// The process logs 2000 runs of unplaced bytes; later runs are still recorded for the mod.
TEST_F(PendingTest, UnplacedRunsAreLoggedUpToTwoThousand) {
    for (u32 k = 0; k < 2001; ++k) write(0x404000 + 2 * k, {1});
    const std::string log = translate();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2000);
    EXPECT_TRUE(log.ends_with("[modhost] m patched PC 00404F9E-00404F9E: no GameCube place known (pcmap.txt)\n")) << log.substr(log.size() - 200);
    write(0x406000, {1});
    EXPECT_EQ(translate(), "");
    EXPECT_EQ(mod.modChanges["m"].unplaced.size(), 2002u);
}

// The process logs 100 translations; later ones are still made.
TEST_F(PendingTest, TranslationsAreLoggedUpToOneHundred) {
    std::string log;
    for (u32 k = 0; k < 101; ++k) {
        const u32 value = 300 + k;   // mov ecx,value
        write(0x401002, {0xB9, u8(value), u8(value >> 8), 0, 0});
        log += translate();
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 100);
    EXPECT_TRUE(log.ends_with("[modhost] m: PC 00401002 mov ecx,5 -> 1 GameCube instruction(s) from " + hex(at + 4) + "\n"));
    EXPECT_EQ(patchAt(at + 4), 0x38800000 + 400);
}

TEST_F(PendingTest, AJumpOverAFunctionsEntryAndBytesInItsBody) {
    write(0x402008, {0xAA});   // the body, before the entry is redirected: no place
    translate();
    EXPECT_TRUE(mod.modChanges["m"].unplaced.contains(0x402008));
    const u32 d = kCode - (0x402000 + 5);
    write(0x402000, {0xE9, u8(d), u8(d >> 8), u8(d >> 16), u8(d >> 24)});
    write(0x40200A, {0xBB});
    EXPECT_EQ(translate(), "");
    EXPECT_EQ(mod.modChanges["m"].entries, std::vector<u32>(5, 0x402000));
    EXPECT_TRUE(mh::g_watchedEntries.contains(0x402000));
    EXPECT_TRUE(mod.modChanges["m"].unplaced.empty());
    EXPECT_TRUE(mh::insideReplacedFunction(0x40200F));
    EXPECT_FALSE(mh::insideReplacedFunction(0x402004));
    EXPECT_FALSE(mh::insideReplacedFunction(0x402010));
}

// The jump's last byte overwrites the first of a described instruction in a function of unknown
// length: the function's copy no longer runs, so the instruction is neither refused nor patched.
TEST_F(PendingTest, AnInstructionUnderTheJumpOverAFunctionsEntryIsLeftAlone) {
    useMap("insn 402004 6BC003 " + hex(at + 4) + " # imul eax,eax,3\n"
           "func 402000 " + hex(sym("ret_one")) + " - ret=eax # replaced, length unknown\n");
    const u32 d = kCode - (0x402000 + 5);
    write(0x402000, {0xE9, u8(d), u8(d >> 8), u8(d >> 16), u8(d >> 24)});
    EXPECT_EQ(translate(), "");
    EXPECT_TRUE(mod.modChanges["m"].refused.empty());
    EXPECT_TRUE(mod.modChanges["m"].unplaced.empty());
    EXPECT_EQ(patchAt(at + 4), -1);
}

}  // namespace
