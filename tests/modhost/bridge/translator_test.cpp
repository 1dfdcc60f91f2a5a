// The Translator's refusals and commit, and the kinds of inserted and redirected calls and
// jumps: their hooks at real PowerPC words of the interpreter fixture, run by the game.
#include <gtest/gtest.h>

#include <cstdio>

#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/translator.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::flagged;
using interp_fixture::sym;
using mh::PlaceKind;

class TranslatorTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // 401010: where jumps into mod code come back (count_loop's blr), eax to r4.
        useMap("func 402100 " + hex(sym("ret_two")) + " - ret=eax # the clobberer\n"
               "insn 401010 90 " + hex(sym("count_loop") + 20) + " regs=eax:r4\n");
        interp_fixture::setTranslated("ret_two", [](rt::Ctx& ctx) {
            ctx.r[3] = 2;
            ctx.r[5] = 0x5555;
            ctx.f[1] = 9.0;
            ctx.cr[0] = 0xF;
            ctx.lr = 0x1111;
            ctx.ctr = 0x2222;
            rt::wr32(0x80300000, 0x1234);
        });
    }
    mh::InsnMap entry(std::vector<mh::InsnSite> sites, mh::RegisterMap regs = {}, bool inv = false) {
        mh::InsnMap e;
        e.pc = 0x401000;
        e.bytes = {0x90, 0x90, 0x90, 0x90, 0x90};
        e.sites = std::move(sites);
        e.regs = std::move(regs);
        e.inv = inv;
        e.note = " the site";
        return e;
    }
    static mh::InsnSite site(u32 address, PlaceKind kind = PlaceKind::plain) { return {kind, {0, 0, address}}; }
    static mh::InsnSite relSite(u32 offset) { return {PlaceKind::plain, {interp_fixture::kRelId, 1, offset}}; }
    // A translation of one five-byte call or jump at PC 0x401000, its target's old one given.
    mh::Translator translator(const mh::InsnMap& e, u32 oldTarget = 0) {
        mh::Translator t(e, window, 24);
        t.oldInsn.length = t.newInsn.length = 5;
        t.oldInsn.target = oldTarget;
        return t;
    }
    u32 gameCall(const char* name, u32 r3 = 0, u32 r4 = 0) {
        c.r[3] = r3;
        c.r[4] = r4;
        c.call(sym(name));
        return c.r[3];
    }
    u8 window[24] = {};
};

TEST_F(TranslatorTest, CommitPlacesAHookWordAndSendsTheFunctionToTheInterpreter) {
    const mh::InsnMap e = entry({site(sym("ret_one")), relSite(4)});
    interp_fixture::linkRel(true);
    mh::Translator t = translator(e);
    const u32 before = static_cast<u32>(rt::g_patchHooks.size());
    t.commit(e.sites[0], sym("ret_one"), [](rt::Ctx&, u32) { return rt::kHookRunOriginal; });
    t.commit(e.sites[1], mh::resolvePlace(e.sites[1].place), [](rt::Ctx&, u32) { return rt::kHookRunOriginal; });
    u32 word = 0;
    ASSERT_TRUE(rt::codePatchAt(sym("ret_one"), word));
    EXPECT_EQ(word, rt::kPatchHookWord | before);
    EXPECT_TRUE(flagged("ret_one"));
    ASSERT_EQ(t.edits.size(), 2u);
    EXPECT_EQ(t.edits[0].module, 0u);
    EXPECT_EQ(t.edits[1].module, interp_fixture::kRelId);
    // A word patched already, by this or another change, stays.
    mh::Translator other = translator(e);
    EXPECT_EQ(logged([&] { other.commit(e.sites[0], sym("ret_one"), [](rt::Ctx&, u32) { return 0u; }); }),
              "[modhost] : PC 00401000: the site - can't translate: its GameCube place is already changed\n");
    ASSERT_TRUE(rt::codePatchAt(sym("ret_one"), word));
    EXPECT_EQ(word, rt::kPatchHookWord | before);
    EXPECT_TRUE(other.edits.empty());
    // A place that no function holds: the patch is taken out and the change refused.
    const mh::InsnMap nowhere = entry({site(0x80300000)});
    mh::Translator u = translator(nowhere);
    EXPECT_EQ(logged([&] { u.commit(nowhere.sites[0], 0x80300000, [](rt::Ctx&, u32) { return 0u; }); }),
              "[modhost] : PC 00401000: the site - can't translate: its GameCube place lies in no function\n");
    EXPECT_FALSE(rt::codePatchAt(0x80300000, word));
    EXPECT_TRUE(u.edits.empty());
}

TEST_F(TranslatorTest, RefusalsAreRecordedOnceAndLoggedUpToTwoThousand) {
    const mh::InsnMap e = entry({});
    mh::Translator t = translator(e);
    const std::string two = logged([&] {
        t.refuse("one");
        t.refuse("two");
    });
    EXPECT_EQ(two, "[modhost] : PC 00401000: the site - can't translate: one\n"
                   "[modhost] : PC 00401000: the site - can't translate: two\n");
    EXPECT_EQ(mod.modChanges[""].refused, std::set<u32>{0x401000});
    const std::string rest = logged([&] {
        for (int k = 2; k < 2000; ++k) t.refuse("again");
    });
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1998);
    mh::InsnMap later = entry({});
    later.pc = 0x401234;
    mh::Translator u = translator(later);
    EXPECT_EQ(logged([&] { u.refuse("the 2001st"); }), "");
    EXPECT_TRUE(mod.modChanges[""].refused.contains(0x401234));
}

// One hook of an inserted call at a time; the mod code counts its calls and sees r3 and r4.
TEST_F(TranslatorTest, AnInsertedCallRunsAtItsPlaceAndLeavesTheGamesRegisters) {
    struct Row {
        const char* name;
        const char* function;
        mh::InsnSite where;
        u32 calls;
        u32 eax, ecx;   // r3 and r4 as the mod code saw them
        u32 r3;
    };
    const std::vector<Row> rows{
        {"before li r3,1", "ret_one", site(sym("ret_one")), 1, 77, 88, 1},
        {"after li r4,1", "ret_one", site(sym("ret_one") + 4, PlaceKind::plus), 1, 1, 1, 1},
        {"b taken", "forward", site(sym("forward") + 4, PlaceKind::arrow), 1, 0, 88, 1},
        {"b that leaves", "tail_call", site(sym("tail_call") + 4, PlaceKind::arrow), 0, 0, 0, 1},
    };
    const u32 counts = place(x86::kCounts);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const mh::InsnMap e = entry({row.where}, {{0, 3}, {1, 4}});
        mh::Translator t = translator(e);
        t.insertedCall(counts);
        ASSERT_EQ(t.edits.size(), 1u);
        c.f[1] = 0.5;
        c.ctr = 0x77;
        EXPECT_EQ(gameCall(row.function, 77, 88), row.r3);
        EXPECT_EQ(seen(0x200), row.calls);
        if (row.calls) {
            EXPECT_EQ(seen(0x204), row.eax);
            EXPECT_EQ(seen(0x208), row.ecx);
        }
        EXPECT_EQ(c.f[1], 0.5);
    }
}

TEST_F(TranslatorTest, AnInsertedCallKeepsRegistersThatGameCodeItCalledChanged) {
    const mh::InsnMap e = entry({site(sym("ret_one") + 4)});
    mh::Translator t = translator(e);
    t.insertedCall(place(x86::kCallsGame));
    c.r[5] = 5;
    c.f[1] = 0.5;
    c.cr[0] = 2;
    c.ctr = 0x77;
    c.lr = 0xDEAD0000;
    EXPECT_EQ(gameCall("ret_one"), 1u);
    EXPECT_EQ(c.r[5], 5u);
    EXPECT_EQ(c.f[1], 0.5);
    EXPECT_EQ(c.cr[0], 2);
    EXPECT_EQ(c.ctr, 0x77u);
    EXPECT_EQ(rt::rd32(0x80300000), 0x1234u);   // its memory writes stay
}

TEST_F(TranslatorTest, ARedirectedCall) {
    // To an undescribed game function: refused before any site, unresolved ones included.
    const mh::InsnMap rel = entry({relSite(0), site(sym("bl_next"))});
    mh::Translator refused = translator(rel);
    EXPECT_NE(logged([&] { refused.redirectCall(0x404000); })
                  .find("can't translate: a call was redirected to a game function the map does not describe"),
              std::string::npos);
    EXPECT_FALSE(refused.unresolved);
    EXPECT_TRUE(refused.edits.empty());
    // To a described one: bl_next's bl calls it, and lr reads the word after the hook.
    const mh::InsnMap two = entry({site(sym("bl_next")), site(sym("count_loop") + 12)});
    mh::Translator toGame = translator(two);
    EXPECT_NE(logged([&] { toGame.redirectCall(0x402100); }).find("can't translate: its GameCube place is not a bl"),
              std::string::npos);
    EXPECT_EQ(toGame.edits.size(), 1u);
    c.ctr = 0x77;
    EXPECT_EQ(gameCall("bl_next"), 0x1111u);   // mflr reads the lr the game function left
    EXPECT_EQ(c.r[5], 0x5555u);                // it ran on the game's registers
    EXPECT_EQ(gameCall("count_loop", 2), 2u);   // the refused place runs as before
}

TEST_F(TranslatorTest, ACallRedirectedToModCodeWithoutAnOldSignature) {
    const mh::InsnMap e = entry({site(sym("bl_next"))});
    mh::Translator t = translator(e, 0x404000);
    t.redirectCall(place(x86::kCapture));
    gameCall("bl_next", 5);
    EXPECT_EQ(seen(0), 0x401005u);                    // the PC call's own return address
    EXPECT_EQ(seen(4), 5u);                           // r3 to r10 as eight words
    EXPECT_EQ(seen(0x48) + 36, mod.cpu.esp);
}

TEST_F(TranslatorTest, ARedirectedJump) {
    const u32 back = place(x86::kIncJumpsBack);
    struct Row {
        const char* name;
        mh::InsnSite where;
        bool conditional;
        bool placed;
    };
    for (const Row& row : std::vector<Row>{{"bdnz", site(sym("count_loop") + 16), true, true},
                                           {"bcl", site(sym("bcl_taken") + 4), false, false},
                                           {"arrow", site(sym("forward") + 4, PlaceKind::arrow), false, false},
                                           {"addi", site(sym("count_loop") + 12), false, false}}) {
        SCOPED_TRACE(row.name);
        SetUp();
        const mh::InsnMap e = entry({row.where}, {{0, 4}});
        mh::Translator t = translator(e);
        const std::string log = logged([&] { t.redirectJump(back, row.conditional); });
        EXPECT_EQ(t.edits.size(), row.placed ? 1u : 0u);
        EXPECT_EQ(log.find("can't translate: its GameCube place is not a branch") != std::string::npos, !row.placed) << log;
    }
    // A conditional jump whose copy is a b: the mod code always runs, and comes back where no
    // place is known, so the game goes on after the b, at li r3,5.
    SetUp();
    const u32 nowhere = place(x86::kJumpsNowhere);
    const mh::InsnMap b = entry({site(sym("forward") + 4)}, {{0, 4}});
    mh::Translator t = translator(b);
    t.redirectJump(nowhere, true);
    EXPECT_NE(logged([&] { EXPECT_EQ(gameCall("forward"), 6u); }).find("jumped to PC 00401020"), std::string::npos);
    // A '+' place at a blr: the function is left, the mod code does not run.
    SetUp();
    const mh::InsnMap blr = entry({site(sym("ret_one") + 8, PlaceKind::plus)}, {{0, 4}});
    mh::Translator u = translator(blr);
    u.redirectJump(nowhere, false);
    EXPECT_EQ(logged([&] { EXPECT_EQ(gameCall("ret_one"), 1u); }), "");
}

// count_loop adds 1 to r4 per round and closes the round with bdnz; the mod code adds 1 to r4
// and comes back at the blr.
TEST_F(TranslatorTest, AConditionalJumpFollowsTheGamesBranchOrItsOpposite) {
    struct Row {
        bool inv;
        u32 rounds, r4;
    };
    const u32 back = place(x86::kIncJumpsBack);
    for (const Row& row : std::vector<Row>{{false, 1, 1}, {false, 3, 2}, {true, 1, 2}, {true, 3, 4}}) {
        SCOPED_TRACE(std::to_string(row.inv) + " " + std::to_string(row.rounds));
        SetUp();
        const mh::InsnMap e = entry({site(sym("count_loop") + 16)}, {{0, 4}}, row.inv);
        mh::Translator t = translator(e);
        t.redirectJump(back, true);
        gameCall("count_loop", row.rounds);
        EXPECT_EQ(c.r[4], row.r4);
    }
}

TEST(PpcBranchTarget, RelativeAbsoluteAndConditional) {
    struct Row {
        u32 address, word, target;
    };
    for (const Row& row : std::vector<Row>{{0x80003100, 0x4BFFFFFC, 0x800030FC},
                                           {0x80003100, 0x4182000C, 0x8000310C},
                                           {0x80003100, 0x48000102, 0x00000100},   // ba
                                           {0x80003100, 0x4180FFF1, 0x800030F0}})  // bltl .-16
        EXPECT_EQ(mh::ppcBranchTarget(row.address, row.word), row.target) << std::hex << row.word;
}

}  // namespace
