// Branches in the interpreter: backward-branch polls, links to the next word, the not-taken
// bcl, returns, branches and runs out of the function, jump tables, guest code memory, and
// the current range on every exit.

#include "common/stdout_to_stderr.h"
#include "interp_fixture.h"
#include "runtime/core/overrides.h"
#include "runtime/core/sched.h"
#include "runtime/interp/interp.h"

namespace {

using namespace rt;
using namespace interp_fixture;

struct Branches : InterpTest {
    // Interprets a fixture function from its entry.
    void run(const std::string& name) {
        u32 addr, body, end;
        ASSERT_TRUE(slotFunction(slot(name), addr, body, end));
        interpretFunction(c, addr, body, end);
    }
};

// A hook in front of the loop body counts how often the pending word was cleared since its
// last visit, then raises it again.
TEST_F(Branches, BackwardBranchPollsOnEachIterationForwardDoesNot) {
    u32 serviced = 0;
    const u32 hook = addPatchHook([&](Ctx&, u32 pc) {
        if (*g_irqPendingPtr == 0) ++serviced;
        *g_irqPendingPtr = 1;
        return pc + 4;
    });
    addCodePatch(sym("count_loop") + 8, hook);
    c.r[3] = 5;
    *g_irqPendingPtr = 0;
    run("count_loop");
    EXPECT_EQ(c.r[4], 5u);
    EXPECT_EQ(serviced, 1u + 4u);   // the first visit, then one poll per taken bdnz
    EXPECT_EQ(*g_irqPendingPtr, 1u); // the last bdnz falls through without a poll

    *g_irqPendingPtr = 1;
    run("forward");
    EXPECT_EQ(c.r[3], 1u);
    EXPECT_EQ(*g_irqPendingPtr, 1u);
    *g_irqPendingPtr = 0;
}

struct LinkCase {
    const char* func;
    u32 lrWord;       // lr is the function's address plus this
    const char* reg;  // where the function copies lr
    std::vector<std::string> entered;
};

TEST_F(Branches, LinkForms) {
    const LinkCase cases[] = {
        {"bl_next", 4, "r3", {}},
        {"bcl_next", 4, "r3", {}},
        {"bcl_not_taken", 8, "r3", {}},         // lr set although nothing is called
        {"bcl_taken", 8, "r5", {"ret_one"}},
    };
    for (const LinkCase& k : cases) {
        SetUp();
        run(k.func);
        const u32 got = k.reg == std::string("r3") ? c.r[3] : c.r[5];
        EXPECT_EQ(got, sym(k.func) + k.lrWord) << k.func;
        EXPECT_EQ(g_entered, k.entered) << k.func;
    }
}

TEST_F(Branches, BlrReturnsWhateverLrHolds) {
    c.lr = 0x12345678;
    run("blr_any");
    EXPECT_EQ(c.r[3], 3u);
    EXPECT_TRUE(g_entered.empty());
}

TEST_F(Branches, BranchOutOfTheFunctionIsACallThenReturn) {
    run("tail_call");
    EXPECT_EQ(c.r[3], 1u);   // ret_one's result, not the 99 after the branch
    EXPECT_EQ(g_entered, std::vector<std::string>{"ret_one"});
    SetUp();
    run("fall_through");
    EXPECT_EQ(c.r[4], 8u);
    EXPECT_EQ(c.r[3], 2u);
    EXPECT_EQ(g_entered, std::vector<std::string>{"ret_two"});
}

TEST_F(Branches, JumpTableInsideTheFunctionStaysInTheInterpreter) {
    for (u32 k = 0; k < 3; ++k) {
        c.r[3] = k;
        run("jump_table");
        EXPECT_EQ(c.r[3], 100u * (k + 1));
    }
    EXPECT_TRUE(g_entered.empty());
}

TEST_F(Branches, BctrlCallsAndComesBack) {
    c.r[3] = sym("ret_two");
    run("call_ctr");
    EXPECT_EQ(c.r[3], 3u);
    EXPECT_EQ(g_entered, std::vector<std::string>{"ret_two"});
    EXPECT_EQ(c.r[1], 0x80400000u);
}

TEST_F(Branches, GuestCodeMemoryRunsAsPartOfTheFunction) {
    const u32 at = allocGuestCode({0x38600007 /* li r3, 7 */, 0});
    const u32 back = sym("guest_code_back");
    wr32(at + 4, 0x48000000 | ((back - (at + 4)) & 0x03FFFFFC));   // b guest_code_back
    EXPECT_TRUE(isGuestCode(at + 4));
    EXPECT_FALSE(isGuestCode(at + 8));
    c.r[3] = at;
    run("to_guest_code");
    EXPECT_EQ(c.r[3], 8u);
    EXPECT_TRUE(g_entered.empty());
}

TEST_F(Branches, CurrentRangeIsPutBackOnEveryExit) {
    EXPECT_EQ(interpCurrentRange(), nullptr);
    std::vector<const InterpRange*> seen;
    setTranslated("ret_two", [&](Ctx&) {
        seen.push_back(interpCurrentRange());
        throw sched::ThreadExit{};   // a guest thread's exit unwinding through the interpreter
    });
    setTranslated("ret_one", [&](Ctx& cc) {
        seen.push_back(interpCurrentRange());
        ASSERT_NE(seen.back(), nullptr);
        EXPECT_EQ(seen.back()->body, sym("call_through"));
        cc.r[3] = sym("ret_two");
        run("call_through");   // nested: interpreted call_through calls ret_two
    });
    c.r[3] = sym("ret_one");
    EXPECT_THROW(run("call_through"), sched::ThreadExit);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);   // the nested run had a range of its own
    EXPECT_EQ(interpCurrentRange(), nullptr);
}

TEST_F(Branches, InterpStepNeedsAnInterpretedFunction) {
    EXPECT_EXIT((stdoutToStderr(), interpStep(c, 0x80001000, 0x60000000)), ::testing::ExitedWithCode(1),
                "FATAL: interpStep at 80001000 outside an interpreted function");
    // Inside one, a stepped branch decides by that function's range.
    u32 stepped = 0;
    const u32 hook = addPatchHook([&](Ctx& cc, u32 pc) {
        stepped = interpStep(cc, pc, 0x48000008);   // b +8, inside the function
        return stepped;
    });
    addCodePatch(sym("forward") + 4, hook);
    run("forward");
    EXPECT_EQ(stepped, sym("forward") + 12);
    EXPECT_EQ(c.r[3], 1u);
}

}  // namespace
