// ZPR_INTERP: the list's reading, and what each item selects and logs.
#include <cstdlib>

#include "interp_fixture.h"
#include "platform/platform.h"
#include "runtime/core/game.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;
using namespace interp_fixture;

// Parsing stops at the first item it cannot read and keeps the items before it. Every letter from
// a to f is a digit here, so "a-b" is the range 0xA to 0xB, while a dash with no end, as in "8-",
// leaves a single address.
TEST(InterpList, Reading) {
    struct Case {
        const char* text;
        std::vector<InterpSelection> items;
    };
    const Case cases[] = {
        {"80003100", {{0x80003100, 0, false}}},
        {"80003100-80003200", {{0x80003100, 0x80003200, true}}},
        {"0x80003100,80003200-80003300;1", {{0x80003100, 0, false}, {0x80003200, 0x80003300, true}, {1, 0, false}}},
        {"a-b", {{0xA, 0xB, true}}},
        {"80003100  80003200", {{0x80003100, 0, false}}},   // one separator only: the second space stops it
        {"8-", {{8, 0, false}}},
        {"x80003100", {}},
        {"", {}},
        {"123456789", {}},   // more than 32 bits is no number
    };
    for (const Case& k : cases) {
        const std::vector<InterpSelection> got = parseInterpList(k.text);
        // The sizes must match before the loop, which indexes k.items by positions taken from got.
        ASSERT_EQ(got.size(), k.items.size()) << k.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].a, k.items[i].a) << k.text;
            EXPECT_EQ(got[i].b, k.items[i].b) << k.text;
            EXPECT_EQ(got[i].range, k.items[i].range) << k.text;
        }
    }
}

struct Select : InterpTest {
    std::string select(const std::string& text) {
        platform::setEnv("ZPR_INTERP", text.c_str());
        testing::internal::CaptureStdout();
        interpSelectFromEnv();
        // The variable is set only around the one call, so no later test in this process sees the
        // list.
        platform::unsetEnv("ZPR_INTERP");
        return testing::internal::GetCapturedStdout();
    }
    static std::string hex(u32 v) {
        char t[16];
        std::snprintf(t, sizeof t, "%08X", v);
        return t;
    }
};

TEST_F(Select, RangesAndAddresses) {
    const u32 a = sym("ret_one"), b = sym("forward");   // ret_one, count_loop
    // The end of a range is exclusive: forward starts exactly at b, so only ret_one and count_loop
    // are counted.
    EXPECT_EQ(select(hex(a) + "-" + hex(b)),
              "[interp] " + hex(a) + "-" + hex(b) + ": 2 function(s) run in the interpreter\n");
    EXPECT_TRUE(flagged("ret_one"));
    EXPECT_TRUE(flagged("count_loop"));
    EXPECT_FALSE(flagged("forward"));
    EXPECT_TRUE(slotNeedsInterp(slot("count_loop")));

    // A fresh set-up clears the flags of the selection above; without it ret_one would still be
    // flagged at the end of this step.
    SetUp();
    // An address need not be a function's start: 8 bytes into forward selects forward.
    EXPECT_EQ(select(hex(sym("forward") + 8)),
              "[interp] " + hex(sym("forward") + 8) + ": 1 function(s) run in the interpreter\n");
    EXPECT_TRUE(flagged("forward"));
    EXPECT_FALSE(flagged("ret_one"));

    SetUp();
    // A reversed range is still logged, but with a count of 0.
    EXPECT_EQ(select(hex(b) + "-" + hex(a)), "[interp] " + hex(b) + "-" + hex(a) + ": 0 function(s) run in the interpreter\n");
    // The unreadable first item ends the list, so the valid address after it selects nothing and
    // no line is printed.
    EXPECT_EQ(select("zz," + hex(a)), "");
    EXPECT_FALSE(flagged("ret_one"));
    EXPECT_TRUE(g_interpSlots.empty());
}

TEST_F(Select, AllSetsEveryFlag) {
    linkRel(true);
    EXPECT_EQ(select("all"), "[interp] every function runs in the interpreter\n");
    for (u32 s = 0; s < g_game->fnSlotCount; ++s) EXPECT_TRUE(g_game->fnEntry[s] & kEntryOverride) << s;
    EXPECT_TRUE(slotNeedsInterp(slot("rel")));
    // A function in the interpreter runs its guest code: ret_one's stand-in is not used.
    setTranslated("ret_one", [](Ctx& cc) { cc.r[3] = 1000; });
    c.call(sym("ret_one"));
    EXPECT_EQ(c.r[3], 1u);
    linkRel(false);
    // This is global state that select("all") turns on, so it is put back by hand for the tests
    // that follow.
    g_interpAll = false;
}

}  // namespace
