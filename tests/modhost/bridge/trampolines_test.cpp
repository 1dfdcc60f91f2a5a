// Trampolines: the block of blr words, one address per mod function for good, the full pool,
// the way back to the mod function, and the game's calls through the dispatch table.
#include <gtest/gtest.h>

#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "run_fixture.h"
#include "runtime/core/overrides.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;

class TrampolineTest : public RunTest {};

TEST_F(TrampolineTest, TheFirstMakesTheBlockAndEachNewFunctionTakesTheNextWord) {
    for (u32 a : {0u, 0x80003100u, rt::kHleArenaStart}) EXPECT_EQ(mh::trampolineAt(a), nullptr) << std::hex << a;
    const u32 first = mh::trampolineFor(0x0E000000, nullptr);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first % 32, 0u);
    for (u32 k = 0; k < mh::kTrampolineCount; ++k) ASSERT_EQ(rt::rd32(first + 4 * k), 0x4E800020u) << k;
    mh::FuncMap described;
    EXPECT_EQ(mh::trampolineFor(0x0E000010, &described), first + 4);
    EXPECT_EQ(mh::trampolineFor(0x0E000010, nullptr), first + 4);   // the first signature stays
    EXPECT_EQ(mh::trampolineFor(0x0E000000, &described), first);
    EXPECT_EQ(mh::g_trampolineCount.load(), 2u);
    struct Row {
        u32 address;
        const mh::Trampoline* expected;
    };
    for (const Row& row : std::vector<Row>{{first, &mh::g_trampolines[0]},
                                           {first + 4, &mh::g_trampolines[1]},
                                           {first + 2, nullptr},
                                           {first + 8, nullptr},
                                           {first - 4, nullptr}})
        EXPECT_EQ(mh::trampolineAt(row.address), row.expected) << std::hex << row.address;
    EXPECT_EQ(mh::trampolineAt(first)->pcAddress, 0x0E000000u);
    EXPECT_EQ(mh::trampolineAt(first)->signature, &mh::kDefaultSignature);
    EXPECT_EQ(mh::trampolineAt(first + 4)->signature, &described);
}

TEST_F(TrampolineTest, AFullPoolGivesZeroWithOneLine) {
    u32 last = 0;
    for (u32 k = 0; k < mh::kTrampolineCount; ++k) last = mh::trampolineFor(0x0E000000 + 16 * k, nullptr);
    EXPECT_EQ(last, mh::g_trampolineBase.load() + 4 * (mh::kTrampolineCount - 1));
    EXPECT_EQ(logged([] { EXPECT_EQ(mh::trampolineFor(0x0F000000, nullptr), 0u); }),
              "[modhost] out of trampolines (2048): mod functions given to the game\n");
    EXPECT_EQ(logged([] { EXPECT_EQ(mh::trampolineFor(0x0F000010, nullptr), 0u); }), "");
    EXPECT_EQ(mh::trampolineFor(0x0E000000 + 16 * 5, nullptr), mh::g_trampolineBase.load() + 20);
}

TEST_F(TrampolineTest, AGameCallOfTrampolineKRunsItemK) {
    useMap("func 402000 " + hex(sym("call_ctr")) + " r3=s0 ret=eax\n");
    const u32 returns22 = mh::trampolineFor(place(x86::kReturns22), nullptr);
    const u32 capture = mh::trampolineFor(place(x86::kCapture), nullptr);
    // The game calls through ctr: its r3 goes to the mod function, which returns in eax.
    c.r[3] = returns22;
    c.call(sym("call_ctr"));
    EXPECT_EQ(c.r[3], 0x23u);
    c.r[3] = capture;
    c.call(sym("call_ctr"));
    EXPECT_EQ(seen(0), mh::kRunReturnMarker);
    EXPECT_EQ(seen(4), kCode + 16);   // its own trampoline reads as the function itself
    EXPECT_EQ(c.r[3], sym("call_ctr") + 1);
    // Mod code handed a trampoline reads it as the mod function; a game call of it from mod
    // code runs the function directly.
    EXPECT_EQ(mod.toPc(capture), kCode + 16);
    EXPECT_EQ(mod.toGameCube(returns22), returns22);
}

}  // namespace
