// Frame accesses tested once: which run of accesses through r1 goes twice, and how each way has it.
#include <gtest/gtest.h>

#include <vector>

#include "recompiler/emit/frame_runs.h"

namespace {

constexpr const char* kMake = "    { const u32 ea = c.r[1] + 0xFFFFFFE0u; c.wr32(ea, c.r[1]); c.r[1] = ea; }\n";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The stwu and the stores in the frame and its caller's two words after it, with the words
// between that only change registers, go behind one test; what follows the last store is left.
TEST(FrameRuns, TheProloguesStoresGoTwiceBehindOneTestOfTheFrame) {
    // The run's words, as translated (Main empty) or on the straight way (Main "Main").
    auto run = [](const std::string& main) {
        return "    c.r[0] = c.lr;\n"
               "    c.wr32" + main + "(c.r[1], 0x14u, c.r[29]);\n"
               "    c.r[29] = c.rotl(c.r[3] + 0xFFFFFFFEu, 31) & 0x7FFFFFFFu;\n"
               "    c.rc0(c.r[29]);\n"
               "    c.wrf64" + main + "(c.r[1], 0x18u, c.f[31]);\n"
               "    c.wr8" + main + "(c.r[1], 0x27u, c.r[0]);\n";
    };
    const std::string before = "    c.cmpu(0, c.r[3], 0x1u);\n", after = "    c.r[31] = c.r[3];\n    c.r[3] = c.rd32(c.r[4], 0x0u);\n";
    EXPECT_EQ(zprrc::testFrameOnce(before + kMake + run("") + after),
              before + "    if (c.frameIsRare(c.r[1], 0xFFFFFFE0u)) [[unlikely]] {\n" + kMake + run("") +
                  "    } else {\n"
                  "    { const u32 ea = c.r[1] + 0xFFFFFFE0u; c.wr32Main(ea, 0x0u, c.r[1]); c.r[1] = ea; }\n" +
                  run("Main") + "    }\n" + after);
}

// A line that is not an access in the frame nor a change of registers other than r1 ends the
// prologue's run before it: the store after it keeps its own test.
TEST(FrameRuns, ARunEndsBeforeAWordThatMayNotGoStraight) {
    const char* breakers[] = {
        "L_80001010:;",
        "c.wr32(c.r[1], 0xFFFFFFFCu, c.r[30]);",  // below the frame
        "c.r[1] = c.r[1] + 0x10u;",
        "c.r[1] = c.rd32(c.r[1], 0x0u);",
        "c.wr32(c.r[5], 0x0u, c.r[30]);",
        "c.wr32(c.r[1], 0x8u, c.rd32(c.r[4], 0x0u));",
        "c.r[3] = c.rd32(c.r[4], 0x8u);",
        "if (c.crbit(2)) goto L_80001020;",
        "ctx.r[3] = c.r[3], f_80001100_in(ctx, c.r[1]).into(c);",
        "if (PatchFn pp = g_patchPoints[0]; pp && pp(c)) [[unlikely]] goto P_80001010;",
        "c.r[3] = c.mfspr(0x110u);",
        "c.poll();",
    };
    for (const char* breaker : breakers) {
        const std::string text = std::string(kMake) + "    c.wr32(c.r[1], 0x14u, c.r[29]);\n    " + breaker +
                                 "\n    c.wr32(c.r[1], 0x18u, c.r[30]);\n";
        const std::string out = zprrc::testFrameOnce(text);
        EXPECT_EQ(count(out, "c.wr32Main(c.r[1], 0x14u, c.r[29]);"), 1u) << breaker << "\n" << out;
        EXPECT_EQ(count(out, "c.wr32(c.r[1], 0x18u, c.r[30]);"), 1u) << breaker << "\n" << out;
        EXPECT_EQ(count(out, "0x18u, c.r[30]"), 1u) << breaker << "\n" << out;
        EXPECT_EQ(count(out, std::string("    ") + breaker + "\n"), 1u) << breaker << "\n" << out;
        EXPECT_LT(out.find("    }\n"), out.find(breaker)) << breaker << "\n" << out;
    }
}

// The prologue's run holds loads in the frame too, a half's sign-extended and a float's into
// both slots among them, each its straight accessor on the other way.
TEST(FrameRuns, TheProloguesRunHoldsLoadsInTheFrame) {
    const std::string text = std::string(kMake) +
                             "    c.r[3] = u32(s32(s16(u16(c.rd16(c.r[1], 0x8u)))));\n"
                             "    c.f[1] = c.ps1[1] = c.rdf32(c.r[1], 0xCu);\n"
                             "    c.f[2] = c.rdf64OfWords(c.r[1], 0x10u);\n"
                             "    c.r[31] = c.rd8(c.r[1], 0x27u);\n"
                             "    c.r[3] = c.rd32(c.r[4], 0x0u);\n";
    const std::string out = zprrc::testFrameOnce(text);
    for (const char* straight : {"    c.r[3] = u32(s32(s16(u16(c.rd16Main(c.r[1], 0x8u)))));\n",
                                 "    c.f[1] = c.ps1[1] = c.rdf32Main(c.r[1], 0xCu);\n",
                                 "    c.f[2] = c.rdf64OfWordsMain(c.r[1], 0x10u);\n", "    c.r[31] = c.rd8Main(c.r[1], 0x27u);\n"})
        EXPECT_EQ(count(out, straight), 1u) << straight << out;
    EXPECT_EQ(count(out, "    }\n    c.r[3] = c.rd32(c.r[4], 0x0u);\n"), 1u) << out;
}

// A run in the body: from an access at or above r1 to the last of at least two, one of them a
// store; its test covers the bytes it touches from r1 on.
TEST(FrameRuns, ABodysRunTestsTheBytesItTouches) {
    const std::string text = "    c.r[9] = c.r[30] + 0x1u;\n"
                             "    c.r[3] = c.rd32(c.r[1], 0x18u);\n"
                             "    c.r[3] = 0u - c.r[3];\n"
                             "    c.wr16(c.r[1], 0x26u, c.r[31]);\n"
                             "    c.wr32(c.r[1], 0x14u, c.r[3]);\n"
                             "    c.r[4] = c.r[3];\n"
                             "    c.poll();\n";
    EXPECT_EQ(zprrc::testFrameOnce(text), "    c.r[9] = c.r[30] + 0x1u;\n"
                                          "    if (c.spanIsRare(c.r[1], 0x28u)) [[unlikely]] {\n"
                                          "    c.r[3] = c.rd32(c.r[1], 0x18u);\n"
                                          "    c.r[3] = 0u - c.r[3];\n"
                                          "    c.wr16(c.r[1], 0x26u, c.r[31]);\n"
                                          "    c.wr32(c.r[1], 0x14u, c.r[3]);\n"
                                          "    } else {\n"
                                          "    c.r[3] = c.rd32Main(c.r[1], 0x18u);\n"
                                          "    c.r[3] = 0u - c.r[3];\n"
                                          "    c.wr16Main(c.r[1], 0x26u, c.r[31]);\n"
                                          "    c.wr32Main(c.r[1], 0x14u, c.r[3]);\n"
                                          "    }\n"
                                          "    c.r[4] = c.r[3];\n"
                                          "    c.poll();\n");
}

// Runs in the body and the test each gets: the bytes of its reach, from the first access at or
// above r1 on; none where a run would hold fewer than two accesses or only loads.
TEST(FrameRuns, ABodysRunCoversWhatItsAccessesReach) {
    const struct {
        std::vector<const char*> words;
        const char* test;  // nullptr: no run
        std::size_t accesses;  // the run's, each straight on the other way
    } cases[] = {
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "c.wr32(c.r[1], 0xCu, c.r[4]);"}, "c.spanIsRare(c.r[1], 0x10u)", 2},
        {{"c.wr8(c.r[1], 0xCu, c.r[3]);", "c.wr16(c.r[1], 0x8u, c.r[4]);"}, "c.spanIsRare(c.r[1], 0xDu)", 2},
        {{"c.r[3] = c.rd32(c.r[1], 0x7FF8u);", "c.wr32(c.r[1], 0x7FFFu, c.r[5]);"}, "c.spanIsRare(c.r[1], 0x8003u)", 2},
        {{"c.wr32(c.r[1], 0xFFFFFFF8u, c.r[3]);", "c.wr32(c.r[1], 0x0u, c.r[3]);", "c.wr32(c.r[1], 0x4u, c.r[3]);"},
         "c.spanIsRare(c.r[1], 0x8u)", 2},
        {{"c.r[3] = c.rd32(c.r[1], 0x8u);", "c.r[4] = c.rd32(c.r[1], 0xCu);", "c.lr = c.r[3];"}, nullptr, 0},
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "c.r[4] = c.r[3] + 0x1u;"}, nullptr, 0},
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "c.r[1] = c.r[1] + 0x20u;", "c.wr32(c.r[1], 0xCu, c.r[4]);"}, nullptr, 0},
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "c.r[1] = c.rd32(c.r[1], 0x0u);", "c.wr32(c.r[1], 0xCu, c.r[4]);"}, nullptr, 0},
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "L_80001010:;", "c.wr32(c.r[1], 0xCu, c.r[4]);"}, nullptr, 0},
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "c.wr32(c.r[1], 0xFFFFFFFCu, c.r[4]);"}, nullptr, 0},
        {{"c.wr32(c.r[1], 0x8u, c.r[3]);", "c.r[3] = c.rd32(c.r[5], 0x0u);", "c.wr32(c.r[1], 0xCu, c.r[3]);"}, nullptr, 0},
    };
    for (const auto& k : cases) {
        std::string text;
        for (const char* w : k.words) text += std::string("    ") + w + "\n";
        const std::string out = zprrc::testFrameOnce(text);
        if (!k.test) {
            EXPECT_EQ(out, text);
            continue;
        }
        EXPECT_EQ(count(out, std::string("if (") + k.test + ") [[unlikely]] {"), 1u) << out;
        EXPECT_EQ(count(out, "if ("), 1u) << out;
        EXPECT_EQ(count(out, "Main(c.r[1], 0x"), k.accesses) << out;
    }
}

// A function that holds a floating-point register anywhere makes no run in its body; its
// prologue's run stays.
TEST(FrameRuns, AFunctionWithFloatingPointRegistersKeepsItsBodysAccessesTested) {
    const std::string body = "    c.wr32(c.r[1], 0x8u, c.r[3]);\n    c.wr32(c.r[1], 0xCu, c.r[4]);\n";
    for (const char* fp : {"    c.f[1] = c.f[2] * c.f[3];\n", "    c.ps1[1] = c.f[2];\n"}) {
        EXPECT_EQ(zprrc::testFrameOnce(body + fp), body + fp);
        const std::string out = zprrc::testFrameOnce(std::string(kMake) + "    c.wr32(c.r[1], 0x14u, c.r[29]);\nL_80001010:;\n" + fp + body);
        EXPECT_EQ(count(out, "c.frameIsRare("), 1u) << out;
        EXPECT_EQ(count(out, "c.spanIsRare("), 0u) << out;
        EXPECT_EQ(count(out, "Main("), 2u) << out;
    }
}

// No run without an access after the stwu, nor from a stwu that does not make a frame.
TEST(FrameRuns, TextWithoutARunStaysAsItIs) {
    const std::string texts[] = {
        std::string(kMake) + "    c.r[3] = c.rd32(c.r[4], 0x8u);\n    c.wr32(c.r[1], 0x14u, c.r[29]);\n",
        "    { const u32 ea = c.r[1] + 0x10u; c.wr32(ea, c.r[1]); c.r[1] = ea; }\n    c.wr32(c.r[1], 0x4u, c.r[29]);\n",
        "    { const u32 ea = c.r[4] + 0xFFFFFFE0u; c.wr32(ea, c.r[31]); c.r[4] = ea; }\n    c.wr32(c.r[1], 0x4u, c.r[29]);\n",
    };
    for (const std::string& text : texts) EXPECT_EQ(zprrc::testFrameOnce(text), text);
}

}  // namespace
