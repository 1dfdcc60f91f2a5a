// The game fixes with planted words: which are installed, what their hooks load at a given
// extra width, what unlinking removes, and the culling bounds kept in step.
#include <cmath>

#include "interp_fixture.h"
#include "runtime/core/overrides.h"
#include "runtime/frontend/frontend.h"
#include "runtime/patches/game_fixes.h"

namespace {

using namespace rt;
using namespace interp_fixture;

constexpr u32 kSection = 0x80300000;   // module 91's section 1, planted here
// The hooked culling instruction, and the two floats in guest memory that hold the left and right
// bounds.
constexpr u32 kCulling = 0x801127A0, kLeft = 0x803578C8, kRight = 0x803578CC;

// Plants the expected word at every patch offset, so each fix matches until a test overwrites one.
// The extra width is a global that outlives a test, so it goes back to 0 here.
struct Fixes : InterpTest {
    void SetUp() override {
        InterpTest::SetUp();
        g_relBasePtr[91][1] = kSection;
        for (const Patch& p : patches()) wr32(kSection + p.offset, p.expected);
        g_wideExtra.store(0);
    }
    void TearDown() override { removeModuleFixes(91); }
    // Runs the hook installed at the address.
    u32 runHook(u32 address) {
        u32 word = 0;
        EXPECT_TRUE(codePatchAt(address, word));
        // The low bits of the patch word index the hook table, which makes the mask right only
        // while kMaxPatchHooks is a power of two.
        const PatchHook* hook = patchHook(word & (kMaxPatchHooks - 1));
        EXPECT_NE(hook, nullptr);
        return hook ? (*hook)(c, address) : 0;
    }
};

TEST_F(Fixes, AWrongWordIsLeftAloneAndTheOthersInstalled) {
    // Overwritten before the fixes are applied, so exactly one word mismatches; the other five
    // must still go in.
    wr32(kSection + 0xD31C, 0x60000000);
    testing::internal::CaptureStdout();
    applyModuleFixes(91);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[fixes] module 91 +D31C: 60000000, not the expected C0030000 - left alone\n");
    u32 word = 0;
    EXPECT_FALSE(codePatchAt(kSection + 0xD31C, word));
    for (u32 offset : {0xD36Cu, 0xF274u, 0xF2A8u, 0xF2DCu, 0xF310u}) {
        ASSERT_TRUE(codePatchAt(kSection + offset, word)) << std::hex << offset;
        EXPECT_EQ(word & ~(kMaxPatchHooks - 1), kPatchHookWord);
    }
}

TEST_F(Fixes, HooksLoadTheWidenedValues) {
    applyModuleFixes(91);
    struct Case {
        float extra;
        float left, right;
        // With 106.67 the bounds move outward: -256 - 106.67 = -362.67 and 896 + 106.67 = 1002.67.
        // The edges use the width rounded to 107, so 0 becomes -107 and -1280 becomes -1173.
        s32 edges[4];
    } cases[] = {
        {0, -256, 896, {0, -320, -640, -1280}},
        {106.67f, -362.67f, 1002.67f, {-107, -320, -640, -1173}},
        {-5, -256, 896, {0, -320, -640, -1280}},   // a negative width counts as none
    };
    const u32 edgeOffsets[] = {0xF274, 0xF2A8, 0xF2DC, 0xF310};
    for (const Case& k : cases) {
        g_wideExtra.store(k.extra);
        // Returning the next address means the hook stands in for the load, which isn't run
        // itself.
        EXPECT_EQ(runHook(kSection + 0xD31C), kSection + 0xD31C + 4);
        EXPECT_FLOAT_EQ(static_cast<float>(c.f[0]), k.left);
        // A single-precision load on this CPU fills both halves of the paired register, so the
        // hook must set ps1 too.
        EXPECT_FLOAT_EQ(static_cast<float>(c.ps1[0]), k.left);
        runHook(kSection + 0xD36C);
        EXPECT_FLOAT_EQ(static_cast<float>(c.f[0]), k.right);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(runHook(kSection + edgeOffsets[i]), kSection + edgeOffsets[i] + 4);
            EXPECT_EQ(static_cast<s32>(c.r[4]), k.edges[i]) << k.extra << " edge " << i;
        }
    }
}

TEST_F(Fixes, UnlinkingRemovesExactlyItsPatches) {
    const u32 other = sym("ret_one");
    // A patch outside the module, which must survive the unlinking.
    addCodePatch(other, 0x38600002);
    applyModuleFixes(91);
    removeModuleFixes(91);
    u32 word = 0;
    for (const Patch& p : patches()) EXPECT_FALSE(codePatchAt(kSection + p.offset, word)) << std::hex << p.offset;
    EXPECT_TRUE(codePatchAt(other, word));
    // Linked again: installed again, with the same hook words.
    applyModuleFixes(91);
    EXPECT_TRUE(codePatchAt(kSection + 0xF310, word));
}

TEST_F(Fixes, CullingBoundsFollowTheWidth) {
    wr32(kCulling, 0x80010024);
    wrf32(kLeft, -300);
    wrf32(kRight, 300);
    gameFixesInit();
    g_wideExtra.store(50);
    // Unlike the module hooks, this one asks for the replaced instruction to run afterwards. The
    // bounds move inward by the width: -300 + 50 = -250 and 300 - 50 = 250.
    EXPECT_EQ(runHook(kCulling), kHookRunOriginal);
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(kLeft)), -250);
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(kRight)), 250);

    // An unchanged width writes nothing...
    wrf32(kLeft, 1);
    gameFixesFrame();
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(kLeft)), 1);
    // ...a changed one rewrites both from the bases once.
    g_wideExtra.store(100);
    gameFixesFrame();
    // -300 + 100: counted from the starting bound, not from the 1 written above or the earlier
    // -250.
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(kLeft)), -200);
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(kRight)), 200);
    wrf32(kLeft, 1);
    gameFixesFrame();
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(kLeft)), 1);
}

TEST_F(Fixes, CullingLeftAloneInAnotherBuild) {
    // A different word at the hook address must give the message and no hook.
    wr32(kCulling, 0x60000000);
    testing::internal::CaptureStdout();
    gameFixesInit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[fixes] main.dol 801127A0: 60000000, not the expected 80010024 - culling left at 4:3\n");
    u32 word = 0;
    EXPECT_FALSE(codePatchAt(kCulling, word));
}

// The results fit a clamp to the range from -1280 + extra to -extra. For 107 that is -1173 to
// -107: 0 and -50 drop to -107, -1280 rises to -1173, and -320 already lies inside.
TEST(FixEdges, AdjustedEdge) {
    EXPECT_EQ(adjustedEdge(0, 0), 0);
    EXPECT_EQ(adjustedEdge(0, 107), -107);
    EXPECT_EQ(adjustedEdge(-320, 107), -320);
    EXPECT_EQ(adjustedEdge(-1280, 107), -1173);
    EXPECT_EQ(adjustedEdge(-50, 107), -107);
}

}  // namespace
