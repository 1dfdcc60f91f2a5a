// The scripts' and probes' parsers and rules: ZPR_PRESS, ZPR_MENU_PRESS, ZPR_PEEK, the dump
// frame rule and names.
#include <gtest/gtest.h>

#include "runtime/diag/frame_dumps.h"
#include "runtime/diag/frame_probes.h"
#include "runtime/diag/scripted_input.h"

namespace {

using namespace rt;

TEST(Scripts, PressList) {
    const auto list = parsePressList("120:A,300:START");
    ASSERT_EQ(list.size(), 2u);
    for (u64 f : {119u, 128u, 299u, 308u}) EXPECT_EQ(pressButtonsAt(list, f, 0), 0) << f;
    for (u64 f : {120u, 127u}) EXPECT_EQ(pressButtonsAt(list, f, 0), 0x100) << f;
    for (u64 f : {300u, 307u}) EXPECT_EQ(pressButtonsAt(list, f, 0), 0x1000) << f;

    struct Case {
        const char* text;
        size_t entries;
    } cases[] = {
        {"", 0}, {"10:A", 1}, {"10:A,20", 1},        // stops at a number without ":"
        {"10:A,x:B,30:B", 1}, {"10:NOPE,20:B", 2},   // an unknown name presses nothing
        {"r5:SL,6:SR", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePressList(c.text).size(), c.entries) << c.text;
    EXPECT_EQ(pressButtonsAt(parsePressList("10:NOPE"), 12, 0), 0);
    EXPECT_EQ(pressButtonsAt(parsePressList("10:A,12:B"), 13, 0), 0x300);   // active entries are OR-ed

    // Relative entries count from the module's link frame and do nothing before it.
    const auto rel = parsePressList("r5:SL,6:SR");
    EXPECT_EQ(pressButtonsAt(rel, 6, 0), kScriptStickRight);
    EXPECT_EQ(pressButtonsAt(rel, 105, 100), kScriptStickLeft);
}

TEST(Scripts, MenuPressList) {
    const auto list = parseMenuPressList("3.1:START,A;7.0:DOWN");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].presses, (std::vector<u16>{0x1000, 0x100}));
    struct Case {
        u32 menu, sub;
        u64 l;
        int press;
    } cases[] = {
        {3, 1, 0, -1},   {3, 1, 29, -1},        // nothing in the first 30 frames
        {3, 1, 30, 0x1000}, {3, 1, 37, 0x1000}, {3, 1, 38, -1},
        {3, 1, 90, 0x100},  {3, 1, 150, 0x1000},   // the names in turn
        {3, 2, 30, -1},   {7, 0, 30, 0x4},
    };
    for (const Case& c : cases) EXPECT_EQ(menuPressAt(list, c.menu, c.sub, c.l), c.press) << c.menu << "." << c.sub << " " << c.l;
    EXPECT_TRUE(parseMenuPressList("3:START").empty());
    EXPECT_EQ(parseMenuPressList("3.1:START;bad;7.0:A").size(), 1u);
}

TEST(Probes, PeekList) {
    struct Case {
        const char* text;
        std::vector<u32> addresses;
        u64 every;
    } cases[] = {
        {"803AD818", {0x803AD818}, 1},
        {"803AD818@0", {0x803AD818}, 1},
        {"80000000,80000004@30", {0x80000000, 0x80000004}, 30},
        {"80000000,zz,80000008", {0x80000000}, 1},   // ends at a character that is no digit
        {"8000 0004", {0x8000}, 1},
        {"", {}, 1},
        {"x", {}, 1},
    };
    for (const Case& c : cases) {
        const PeekList p = parsePeekList(c.text);
        EXPECT_EQ(p.addresses, c.addresses) << c.text;
        EXPECT_EQ(p.every, c.every) << c.text;
    }
    EXPECT_EQ(parsePaceList("2 2\n3\r\n1"), (std::vector<u32>{2, 2, 3, 1}));
    EXPECT_EQ(parsePaceList("2, 3"), (std::vector<u32>{2}));   // stops at anything but digits and blanks
    EXPECT_TRUE(parsePaceList("").empty());
    u32 a, b, c;
    EXPECT_TRUE(parseThree("1:2:3", a, b, c));
    EXPECT_EQ(a + b + c, 6u);
    EXPECT_FALSE(parseThree("1:2", a, b, c));
    EXPECT_FALSE(parseThree(nullptr, a, b, c));
}

TEST(Dumps, FrameRuleAndNames) {
    EXPECT_FALSE(isDumpFrame(60, 0, 0));   // ZPR_DUMP_EVERY=0 dumps nothing
    EXPECT_TRUE(isDumpFrame(60, 0, 60));
    EXPECT_FALSE(isDumpFrame(61, 0, 60));
    EXPECT_FALSE(isDumpFrame(10, 40, 30));
    EXPECT_TRUE(isDumpFrame(70, 40, 30));
    EXPECT_EQ(dumpFileName("out", 42, ".gx"), "out/frame_00042.gx");
    EXPECT_EQ(dumpFileName(std::string(600, 'd'), 1, ".gx").size(), 511u);
    EXPECT_EQ(dumpTestBytes().size(), 15u);
}

}  // namespace
