// The prologue's frame tested once: which run of frame stores goes twice, and how each way has it.
#include <gtest/gtest.h>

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

// A line that is not a store in the frame nor a change of registers other than r1 ends the run
// before it: the store after it keeps its own test.
TEST(FrameRuns, ARunEndsBeforeAWordThatMayNotGoStraight) {
    const char* breakers[] = {
        "L_80001010:;",
        "c.wr32(c.r[1], 0x28u, c.r[30]);",       // above the caller's two words
        "c.wrf64(c.r[1], 0x24u, c.f[30]);",      // reaching above them
        "c.wr32(c.r[1], 0xFFFFFFFCu, c.r[30]);",  // below the frame
        "c.r[1] = c.r[1] + 0x10u;",
        "c.wr32(c.r[5], 0x0u, c.r[30]);",
        "c.wr32(c.r[1], 0x8u, c.rd32(c.r[4], 0x0u));",
        "c.r[3] = c.rd32(c.r[1], 0x8u);",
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

// No run without a store after the stwu, nor from a stwu that does not make a frame.
TEST(FrameRuns, TextWithoutARunStaysAsItIs) {
    const std::string texts[] = {
        std::string(kMake) + "    c.r[3] = c.rd32(c.r[1], 0x8u);\n    c.wr32(c.r[1], 0x14u, c.r[29]);\n",
        "    { const u32 ea = c.r[1] + 0x10u; c.wr32(ea, c.r[1]); c.r[1] = ea; }\n    c.wr32(c.r[1], 0x4u, c.r[29]);\n",
        "    { const u32 ea = c.r[4] + 0xFFFFFFE0u; c.wr32(ea, c.r[31]); c.r[4] = ea; }\n    c.wr32(c.r[1], 0x4u, c.r[29]);\n",
    };
    for (const std::string& text : texts) EXPECT_EQ(zprrc::testFrameOnce(text), text);
}

}  // namespace
