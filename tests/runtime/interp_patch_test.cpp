// Code patches, patch hooks and host overrides: which flag each sets and clears, what the
// interpreter then runs, and the override's own original code.

#include <memory>

#include "common/stdout_to_stderr.h"
#include "interp_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace {

using namespace rt;
using namespace interp_fixture;

constexpr u32 kLiR3_2 = 0x38600002;   // li r3, 2
constexpr u32 kLiR4_5 = 0x38800005;   // li r4, 5

struct Patches : InterpTest {
    // Calls a fixture function the way guest code does: through the dispatch.
    void call(const std::string& name) {
        g_entered.clear();
        c.call(sym(name));
    }
};

TEST_F(Patches, PatchNeedsInterpretAtToReachTranslatedCode) {
    // The translation of ret_one as the recompiler made it: r3 = 1.
    setTranslated("ret_one", [](Ctx& cc) { cc.r[3] = 1, cc.r[4] = 1; });
    addCodePatch(sym("ret_one"), kLiR3_2);
    call("ret_one");
    EXPECT_EQ(c.r[3], 1u);
    EXPECT_FALSE(flagged("ret_one"));
    EXPECT_EQ(interpretAt(sym("ret_one")), 1u);
    EXPECT_TRUE(flagged("ret_one"));
    call("ret_one");
    EXPECT_EQ(c.r[3], 2u);   // interpreted, with the patch word
}

struct FlagCase {
    const char* what;
    void (*steps)();
    bool flagAfter;
    bool needed;   // slotNeedsInterp afterwards
};

u32 at(u32 word) { return sym("ret_one") + 4 * word; }

TEST_F(Patches, FlagRules) {
    const FlagCase cases[] = {
        {"the only patch removed clears the flag",
         [] {
             addCodePatch(at(0), kLiR3_2);
             interpretAt(at(0));
             removeCodePatch(at(0));
         },
         false, false},
        {"one of two patches removed leaves it set",
         [] {
             addCodePatch(at(0), kLiR3_2);
             addCodePatch(at(1), kLiR4_5);
             interpretAt(at(0));
             removeCodePatch(at(1));
         },
         true, true},
        {"an override set and removed over a patch leaves it set",
         [] {
             addCodePatch(at(1), kLiR4_5);
             interpretAt(at(1));
             setOverride(0, sym("ret_one"), [](Ctx&, u32) {});
             removeOverride(0, sym("ret_one"));
         },
         true, true},
        {"an override alone, removed, clears it",
         [] {
             setOverride(0, sym("ret_one"), [](Ctx&, u32) {});
             removeOverride(0, sym("ret_one"));
         },
         false, false},
        {"removing a patch that is not there leaves the flag",
         [] {
             interpretAt(at(0));
             removeCodePatch(at(2));
         },
         true, false},   // only interpretAt set it
        {"a slot selected by ZPR_INTERP keeps its flag",
         [] {
             {
                 std::lock_guard<std::mutex> lock(g_interpMutex);
                 g_interpSlots.insert(slot("ret_one"));
             }
             addCodePatch(at(0), kLiR3_2);
             interpretAt(at(0));
             removeCodePatch(at(0));
         },
         true, true},
    };
    for (const FlagCase& k : cases) {
        SetUp();
        k.steps();
        EXPECT_EQ(flagged("ret_one"), k.flagAfter) << k.what;
        EXPECT_EQ(slotNeedsInterp(slot("ret_one")), k.needed) << k.what;
    }
}

TEST_F(Patches, InterpretAtReachesLinkedRelFunctionsOnly) {
    EXPECT_EQ(interpretAt(at(1)), 1u);
    linkRel(true);
    EXPECT_EQ(interpretAt(at(1)), 2u);   // the REL row lies over the same code
    EXPECT_TRUE(isInFunction(at(1)));
    EXPECT_FALSE(isInFunction(0x80001000));
    EXPECT_EQ(interpretAt(0x80001000), 0u);
    linkRel(false);
}

TEST_F(Patches, HookWords) {
    const size_t before = g_patchHooks.size();
    const u32 first = addPatchHook([](Ctx&, u32) { return kHookRunOriginal; });
    const u32 second = addPatchHook([](Ctx&, u32 pc) { return pc + 8; });
    EXPECT_EQ(first, 0x04000000u | before);   // 0x04000000 in a fresh process
    EXPECT_EQ(second, first + 1);

    // Run the word in guest memory: li r3, 1 stays, although a patch stands there.
    addCodePatch(at(0), first);
    interpretAt(at(0));
    call("ret_one");
    EXPECT_EQ(c.r[3], 1u);
    EXPECT_EQ(c.r[4], 1u);
    // pc + 8 skips the next word.
    c.r[4] = 0;
    addCodePatch(at(0), second);
    call("ret_one");
    EXPECT_EQ(c.r[4], 0u);
}

TEST_F(Patches, PatchPlacedByAHookTakesEffectAtOnce) {
    addCodePatch(sym("ret_two"), 0x38600007);   // a patch elsewhere: the loop's own words skip the look-up
    const u32 addi = sym("count_loop") + 12;
    auto placed = std::make_shared<bool>(false);   // hooks live for the process
    const u32 hook = addPatchHook([addi, placed](Ctx&, u32 pc) {
        if (!*placed) addCodePatch(addi, 0x38840002);   // addi r4, r4, 2, on the first visit only
        *placed = true;
        return pc + 4;
    });
    addCodePatch(sym("count_loop") + 8, hook);
    c.r[3] = 3;
    u32 addr, body, end;
    ASSERT_TRUE(slotFunction(slot("count_loop"), addr, body, end));
    interpretFunction(c, addr, body, end);
    EXPECT_EQ(c.r[4], 6u);
    removeCodePatch(addi);
    interpretFunction(c, addr, body, end);
    EXPECT_EQ(c.r[4], 3u);
}

TEST_F(Patches, UnknownHookIndexIsFatal) {
    addCodePatch(at(0), 0x04000000 | 0x3FFFFFF);
    interpretAt(at(0));
    char want[96];
    std::snprintf(want, sizeof want, "FATAL: patch-hook word 07FFFFFF at %08X: no such hook", at(0));
    EXPECT_EXIT((stdoutToStderr(), call("ret_one")), ::testing::ExitedWithCode(1), want);
}

TEST_F(Patches, OverridesRunInsteadAndCanRunTheOriginal) {
    // Only functions that start at the address take overrides.
    EXPECT_FALSE(setOverride(0, sym("ret_one") + 4, [](Ctx&, u32) {}));
    EXPECT_FALSE(setOverride(kRelId + 1, kRelFunc, [](Ctx&, u32) {}));
    std::vector<u32> seen;
    ASSERT_TRUE(setOverride(0, sym("ret_one"), [&](Ctx& cc, u32 addr) {
        seen.push_back(addr);
        interpOriginal(cc, addr);   // the original code, not this override again
        cc.r[3] += 10;
    }));
    EXPECT_TRUE(flagged("ret_one"));
    call("ret_one");
    EXPECT_EQ(seen, std::vector<u32>{sym("ret_one")});
    EXPECT_EQ(c.r[3], 11u);
    EXPECT_EQ(g_entered, std::vector<std::string>{"ret_one"});
    // A second override replaces the first.
    ASSERT_TRUE(setOverride(0, sym("ret_one"), [](Ctx& cc, u32) { cc.r[3] = 42; }));
    call("ret_one");
    EXPECT_EQ(c.r[3], 42u);
    // Called again, interpOriginal takes its cached slot.
    interpOriginal(c, sym("ret_one"));
    interpOriginal(c, sym("ret_one"));
    EXPECT_EQ(c.r[3], 1u);
    removeOverride(0, sym("ret_one"));
    EXPECT_FALSE(flagged("ret_one"));
    removeOverride(0, sym("ret_one") + 4);   // no such function: nothing
}

TEST_F(Patches, OverrideRemovedWhileItRunsFinishesFromItsOwnCopy) {
    std::string text = "kept alive";
    ASSERT_TRUE(setOverride(0, sym("ret_one"), [text](Ctx& cc, u32 addr) {
        removeOverride(0, addr);   // as another thread might, mid-call
        cc.r[3] = static_cast<u32>(text.size());
    }));
    call("ret_one");
    EXPECT_EQ(c.r[3], text.size());
    EXPECT_FALSE(flagged("ret_one"));
}

TEST_F(Patches, OverrideRelRowsAndFatalSlots) {
    linkRel(true);
    u32 seen = 0;
    ASSERT_TRUE(setOverride(kRelId, kRelFunc, [&](Ctx&, u32 addr) { seen = addr; }));
    runOverride(c, slot("rel"));
    EXPECT_EQ(seen, sym("ret_one"));   // the real address of the REL function
    linkRel(false);
    EXPECT_EXIT((stdoutToStderr(), runOverride(c, slot("rel"))), ::testing::ExitedWithCode(1),
                "FATAL: override slot .+: no such function loaded");
    EXPECT_EXIT((stdoutToStderr(), interpOriginal(c, sym("ret_one") + 4)), ::testing::ExitedWithCode(1),
                "FATAL: interpOriginal: no function at ........");
}

}  // namespace
