// The cheat engine's code types over guest memory and translated code: writes, conditionals
// and their pops, pointer loads, inserted code, and the code patches kept in step with the
// enabled cheats.
#include <filesystem>

#include "interp_fixture.h"
#include "runtime/core/overrides.h"
#include "runtime/patches/cheats.h"
#include "runtime/settings/settings.h"

namespace {

using namespace rt;
using namespace interp_fixture;

constexpr u32 kData = 0x80200000;   // guest memory outside every function

struct Cheats : InterpTest {
    void SetUp() override {
        InterpTest::SetUp();
        for (u32 a = kData; a < kData + 0x200; a += 4) wr32(a, 0);
    }
    void TearDown() override {
        enable({});   // the next test starts without this one's patches
    }
    // Runs the list with the named cheats enabled.
    void enable(std::set<std::string> names) {
        settings().cheats = std::move(names);
        syncEnabledCheats();
        runCheats();
    }
    void runOne(std::vector<u32> codes) {
        setCheatList({{"c", "Test", "", std::move(codes)}});
        enable({"c"});
    }
    static u32 low(u32 a) { return a & 0x1FFFFFF; }
    bool patched(u32 a, u32& word) { return codePatchAt(a, word); }
};

TEST_F(Cheats, WriteIntoCodeBecomesAPatchAndGoesWhenOff) {
    const u32 f = sym("ret_one"), before = rd32(f);
    runOne({0x04000000 | low(f), 0x48000020});
    u32 word = 0;
    ASSERT_TRUE(patched(f, word));
    EXPECT_EQ(word, 0x48000020u);
    EXPECT_EQ(rd32(f), before);   // guest memory keeps the instruction
    EXPECT_TRUE(flagged("ret_one"));
    EXPECT_EQ(cheatPatches().at(f), 0x48000020u);
    enable({});
    EXPECT_FALSE(patched(f, word));
    EXPECT_TRUE(cheatPatches().empty());
}

TEST_F(Cheats, PatchedCodeRunsInTheInterpreter) {
    const u32 f = sym("ret_one");
    runOne({0x04000000 | low(f), 0x38600009});   // li r3, 9
    c.call(f);
    EXPECT_EQ(c.r[3], 9u);
    EXPECT_EQ(c.r[4], 1u);
}

TEST_F(Cheats, ByteWritesIntoOneCodeWordMerge) {
    const u32 f = sym("ret_one"), before = rd32(f);
    runOne({0x00000000 | low(f), 0x00000012, 0x00000000 | low(f + 3), 0x00000034});
    u32 word = 0;
    ASSERT_TRUE(patched(f, word));
    EXPECT_EQ(word, 0x12000034u | (before & 0x00FFFF00));
    EXPECT_EQ(cheatPatches().size(), 1u);
}

TEST_F(Cheats, AWriteCrossingACodeWordIsDropped) {
    const u32 f = sym("ret_one"), before = rd32(f);
    runOne({0x02000000 | low(f + 3), 0x0000BEEF, 0x04000000 | low(f + 1), 0x11223344});
    u32 word = 0;
    EXPECT_FALSE(patched(f, word));
    EXPECT_EQ(rd32(f), before);
}

TEST_F(Cheats, DataWrites) {
    runOne({0x00000000 | low(kData), 0x00020041,       // three bytes
            0x00000000 | low(kData + 8), 0x00000042,   // a count of 0 writes once
            0x02000000 | low(kData + 0x10), 0x0001BEEF,
            0x04000000 | low(kData + 0x20), 0xCAFEF00D});
    EXPECT_EQ(rd32(kData), 0x41414100u);
    EXPECT_EQ(rd32(kData + 8), 0x42000000u);
    EXPECT_EQ(rd32(kData + 0x10), 0xBEEFBEEFu);
    EXPECT_EQ(rd32(kData + 0x20), 0xCAFEF00Du);
    EXPECT_TRUE(cheatPatches().empty());
}

TEST_F(Cheats, ConditionalsAndTheirPops) {
    wr32(kData, 5);
    runOne({
        0x20000000 | low(kData), 6,                 // false
        0x04000000 | low(kData + 0x10), 1,          // suppressed
        0xDE000000, 0x80008180,                     // pushes even under a failed test
        0x04000000 | low(kData + 0x14), 2,          // still suppressed
        0xE2000000, 0,                              // pops the DE: still under the false test
        0x04000000 | low(kData + 0x18), 3,          // suppressed
        0xE2000000, 0,                              // pops the test
        0x04000000 | low(kData + 0x1C), 4,          // runs
        0x20000000 | low(kData), 6,                 // false again
        0x20000001 | low(kData), 5,                 // end-if first, then true
        0x04000000 | low(kData + 0x20), 5,          // runs
        0x2A000000 | low(kData + 2), 0xFFF80000,    // 16-bit 5 masked to 5 & 7 = 5, not equal 0: true
        0x26000000 | low(kData), 5,                 // 5 < 5: false
        0x04000000 | low(kData + 0x24), 6,          // suppressed
        0xE0000000, 0x80008000,                     // empties the stack
        0x04000000 | low(kData + 0x28), 7,          // runs
    });
    const u32 want[] = {0, 0, 0, 4, 5, 0, 7};
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rd32(kData + 0x10 + 4 * i), want[i]) << "write " << i;
}

TEST_F(Cheats, BaseAndPointerRegisters) {
    wr32(kData + 0x40, kData + 0x100);   // a pointer
    wr32(kData + 0x44, 0);               // a null pointer
    runOne({
        0x42000000, 0x80200000,                      // ba = 0x80200000
        0x04000000 | 0x80, 0x11,                     // ba + 0x80
        0xE0000000, 0x80008000,                      // ba = po = 0x80000000
        0x04000000 | low(kData + 0x84), 0x22,        // from 0x80000000 again
        0x48000000, low(kData + 0x40),               // po = the word at 0x80200040
        0xDE000000, 0x80008180,                      // po in main memory
        0x14000004, 0x33,                            // po + 4
        0xE0000000, 0,
        0x48000000, low(kData + 0x44),               // po = 0
        0xDE000000, 0x80008180,                      // not in main memory
        0x14000008, 0x44,                            // suppressed (would land at 8)
        0xE0000000, 0,
        0x40000000, low(kData + 0x40),               // ba = the word at 0x80000000 + w1
        0x04000010, 0x55,                            // ba + 0x10
    });
    EXPECT_EQ(rd32(kData + 0x80), 0x11u);
    EXPECT_EQ(rd32(kData + 0x84), 0x22u);
    EXPECT_EQ(rd32(kData + 0x104), 0x33u);
    EXPECT_EQ(rd32(kData + 0x110), 0x55u);
    EXPECT_EQ(rd32(0x80000008), 0u);
}

TEST_F(Cheats, InsertedCodeRunsAndIsReused) {
    const u32 f = sym("ret_one");
    struct Case {
        std::vector<u32> code;
        size_t words;   // as placed
    } cases[] = {
        {{0x38600007, 0x00000000}, 2},   // a final 0 word becomes the branch back
        {{0x38600007, 0x60000000}, 3},   // else a 0 word is added for it
    };
    for (const Case& k : cases) {
        std::vector<u32> codes = {0xC2000000 | low(f), 1};
        codes.insert(codes.end(), k.code.begin(), k.code.end());
        runOne(codes);
        u32 word = 0;
        ASSERT_TRUE(patched(f, word));
        ASSERT_EQ(word >> 26, 18u);   // b
        const u32 a = f + (word & 0x3FFFFFC);
        EXPECT_TRUE(isGuestCode(a));
        EXPECT_EQ(rd32(a), 0x38600007u);
        const u32 last = a + 4 * static_cast<u32>(k.words - 1);
        EXPECT_EQ(rd32(last), 0x48000000u | ((f + 4 - last) & 0x3FFFFFC));
        c.call(f);
        EXPECT_EQ(c.r[3], 7u);   // the inserted li, then the function's second instruction
        EXPECT_EQ(c.r[4], 1u);
        enable({});
        EXPECT_FALSE(patched(f, word));
        enable({"c"});
        u32 again = 0;
        ASSERT_TRUE(patched(f, again));
        EXPECT_EQ(again, word);   // the same inserted copy
    }
}

TEST_F(Cheats, TruncatedInsertClaimsTheRest) {
    const u32 f = sym("ret_one");
    runOne({0xC2000000 | low(f), 5, 0x04000000 | low(kData), 1});
    u32 word = 0;
    EXPECT_FALSE(patched(f, word));
    EXPECT_EQ(rd32(kData), 0u);
}

TEST_F(Cheats, OnlyEnabledCheatsRun) {
    setCheatList({{"a", "T", "", {0x04000000 | low(kData), 1}}, {"b", "T", "", {0x04000000 | low(kData + 4), 2}}});
    enable({"b", "not in the list"});
    EXPECT_EQ(rd32(kData), 0u);
    EXPECT_EQ(rd32(kData + 4), 2u);
}

TEST(CheatList, ParsesTheCheatFile) {
    const auto list = parseCheatList(
        "Lives\tCounters\tNine lives.\t04001234 00000009 E0000000 80008000\r\n"
        "broken line without tabs\n"
        "Bad\tX\tY\t0400 zz\n"
        "Empty\tX\tNo codes.\t\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Lives");
    EXPECT_EQ(list[0].category, "Counters");
    EXPECT_EQ(list[0].description, "Nine lives.");
    EXPECT_EQ(list[0].codes, (std::vector<u32>{0x04001234, 9, 0xE0000000, 0x80008000}));
    EXPECT_TRUE(list[1].codes.empty());
}

}  // namespace
