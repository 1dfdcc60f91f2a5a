// Branch translation: gotos, polls on back edges, calls, returns, tail calls and jump tables.
#include <gtest/gtest.h>

#include "emit_fixture.h"

namespace {

using namespace emit_test;
using zprrc::Emitter;
using Lines = std::vector<std::string>;

// Feeds single PowerPC branch words to emitBranch and compares the generated C++ text exactly. The
// fixture holds a small program with a few registered functions; its branch() helper sets up an
// Emitter at a chosen address and returns the emitted lines with the label addresses they need.
// Expected output depends on where the target lies: a goto inside the function, a direct f_ call
// at a known entry, c.call otherwise. RelBranchTest replaces the modules to cover relocated
// targets and addresses known only at run time.
constexpr u32 kEntry = 0x80001000, kEnd = 0x80002000, kPc = 0x80001234;

// Unsigned subtraction wraps, which yields the two's complement displacement for backward targets:
// to(0x80001200) is 0xFFFFFFCC, that is -0x34 from kPc.
u32 to(u32 target, u32 from = kPc) { return target - from; }

// main.dol with the function [0x80001000, 0x80002000) being emitted and known functions at
// 0x80001800 (inside it) and 0x80003000.
class BranchTest : public ::testing::Test {
protected:
    BranchTest() {
        // 0x1000 words cover 0x80000000 up to 0x80004000, so the tests' target 0x80004000 lies
        // just past the code.
        t.add(codeModule(0, "main.dol", 0x80000000, std::vector<u32>(0x1000, 0)));
        t.analyse();
        t.fn(0, 0x80001800, 0x80001810);
        t.fn(0, 0x80003000, 0x80003010);
    }

    struct Result {
        Lines lines;
        // Addresses that the emitted gotos jump to; calls and returns add none.
        std::set<u32> labels;
    };

    // Each call builds its own Emitter, so lines and labels start empty and cases cannot affect
    // each other. The module argument is an index into the program's modules, not a module id.
    Result branch(const zprrc::Function& f, u32 word, u32 pc = kPc, std::size_t module = 0) {
        Emitter e{t.p, t.p.analysis[module], t.p.modules[module], f, stats, pc, {}, {}};
        zprrc::emitBranch(e, word);
        return {e.lines, e.labels};
    }
    Result branch(u32 word, u32 pc = kPc) { return branch(self, word, pc); }

    TestProgram t;
    // This function is not registered in the program. Branches to kEntry still become gotos,
    // because the target is tested against the function's own range first.
    zprrc::Function self{kEntry, kEnd, false, 0, "", false};
    zprrc::EmitStats stats;
};

struct Case {
    const char* what;
    u32 word;
    Lines lines;
    std::set<u32> labels;
};

// A local target at or before the branch polls first, so loops keep polling, even a branch to
// itself; forward gotos do not. The end of the range is exclusive, so a branch to kEnd leaves the
// function. A linking branch into the range is still a call, since control must come back, unless
// it targets the next word: then only c.lr is set, and a counting form also decrements c.ctr.
TEST_F(BranchTest, KnownTargetForms) {
    // With the link bit, c.lr becomes kPc + 4 = 0x80001238 whether or not the condition holds, so
    // the assignment stands outside the if. blrl first saves the old c.lr in t, because that is
    // its target and the new return address would overwrite it. The bcctr forms never decrement
    // c.ctr, as it holds the target: BO 16 and 18 are unconditional here, and BO 0 tests only the
    // condition bit.
    const Case cases[] = {
        {"bdnz back", bc(16, 0, to(0x80001200)),
         {"    c.ctr--;", "    if (c.ctr != 0) { c.poll(); goto L_80001200; }"}, {0x80001200}},
        {"bdz forward", bc(18, 0, to(0x80001300)), {"    c.ctr--;", "    if (c.ctr == 0) goto L_80001300;"}, {0x80001300}},
        {"beq forward", bc(12, 2, to(0x80001300)), {"    if (c.crbit(2)) goto L_80001300;"}, {0x80001300}},
        {"bdnzf", bc(0, 5, to(0x80001300)), {"    c.ctr--;", "    if (c.ctr != 0 && !c.crbit(5)) goto L_80001300;"},
         {0x80001300}},
        {"bdzt", bc(10, 5, to(0x80001300)), {"    c.ctr--;", "    if (c.ctr == 0 && c.crbit(5)) goto L_80001300;"},
         {0x80001300}},
        {"bne out of the function", bc(4, 2, to(0x80003000)), {"    if (!c.crbit(2)) { f_80003000(c); return; }"}, {}},
        {"bl", b(to(0x80003000), true), {"    c.lr = 0x80001238u;", "    f_80003000(c);"}, {}},
        {"b without function", b(to(0x80004000)), {"    c.call(0x80004000u); return;"}, {}},
        {"ba absolute", b(0x3000, false, true), {"    c.call(0x3000u); return;"}, {}},
        {"bcl taken", bc(12, 2, to(0x80003000), true), {"    c.lr = 0x80001238u;", "    if (c.crbit(2)) { f_80003000(c); }"}, {}},
        {"bcl with counter", bc(8, 2, to(0x80003000), true),
         {"    c.ctr--;", "    c.lr = 0x80001238u;", "    if (c.ctr != 0 && c.crbit(2)) { f_80003000(c); }"}, {}},
        {"bl inside, no entry", b(to(0x80001100), true), {"    c.lr = 0x80001238u;", "    c.call(0x80001100u);"}, {}},
        {"bl inside, entry", b(to(0x80001800), true), {"    c.lr = 0x80001238u;", "    f_80001800(c);"}, {}},
        {"b to itself", b(0), {"    { c.poll(); goto L_80001234; }"}, {kPc}},
        {"b to next", b(4), {"    goto L_80001238;"}, {kPc + 4}},
        {"bl to next", b(4, true), {"    c.lr = 0x80001238u;"}, {}},
        {"bcl 20,31,$+4", bc(20, 31, 4, true), {"    c.lr = 0x80001238u;"}, {}},
        {"bcl counting to next", bc(16, 0, 4, true), {"    c.ctr--;", "    c.lr = 0x80001238u;"}, {}},
        {"b to the end", b(to(kEnd)), {"    c.call(0x80002000u); return;"}, {}},
        {"b to the entry", b(to(kEntry)), {"    { c.poll(); goto L_80001000; }"}, {kEntry}},
        {"blr", kBlr, {"    return;"}, {}},
        {"beqlr", bclr(12, 2), {"    if (c.crbit(2)) return;"}, {}},
        {"bdnzlr", bclr(16, 0), {"    c.ctr--;", "    if (c.ctr != 0) return;"}, {}},
        {"blrl", bclr(20, 0, true), {"    { const u32 t = c.lr; c.lr = 0x80001238u; if (true) c.call(t); }"}, {}},
        {"bnelrl", bclr(4, 6, true), {"    { const u32 t = c.lr; c.lr = 0x80001238u; if (!c.crbit(6)) c.call(t); }"}, {}},
        {"bctrl", bcctr(20, 0, true), {"    c.lr = 0x80001238u;", "    c.call(c.ctr);"}, {}},
        {"beqctrl", bcctr(12, 2, true), {"    c.lr = 0x80001238u;", "    if (c.crbit(2)) c.call(c.ctr);"}, {}},
        {"bctr", kBctr, {"    c.call(c.ctr); return;"}, {}},
        {"bcctr BO 16", bcctr(16, 0), {"    c.call(c.ctr); return;"}, {}},
        {"bcctr BO 18", bcctr(18, 0), {"    c.call(c.ctr); return;"}, {}},
        {"bcctr BO 0 tests no counter", bcctr(0, 3), {"    if (!c.crbit(3)) { c.call(c.ctr); return; }"}, {}},
    };
    for (const Case& c : cases) {
        Result r = branch(c.word);
        EXPECT_EQ(r.lines, c.lines) << c.what;
        EXPECT_EQ(r.labels, c.labels) << c.what;
    }
}

TEST_F(BranchTest, PredictionBitChangesNothing) {
    // Each pair differs only in the lowest BO bit, the branch hint: 12 is 0b01100 and 13 is
    // 0b01101.
    const std::pair<u32, u32> pairs[] = {
        {bc(12, 2, to(0x80001300)), bc(13, 2, to(0x80001300))},
        {bc(4, 2, to(0x80001200)), bc(5, 2, to(0x80001200))},
        {bc(20, 0, to(0x80001300)), bc(21, 0, to(0x80001300))},
        {bc(24, 0, to(0x80001200)), bc(25, 0, to(0x80001200))},
        {bclr(12, 2), bclr(13, 2)},
        {bcctr(12, 2, true), bcctr(13, 2, true)},
        {bcctr(20, 0), bcctr(21, 0)},
    };
    for (const auto& [plain, hinted] : pairs) EXPECT_EQ(branch(plain).lines, branch(hinted).lines) << std::hex << plain;
}

TEST_F(BranchTest, JumpTableBecomesSwitchOfLocalTargets) {
    // The table repeats 0x80001300 and holds 0x80005000, which is outside the function. Duplicates
    // must collapse, since C++ rejects a repeated case value; the cases come out in ascending
    // order, and the outside target is left to the default, which calls through c.ctr.
    t.p.analysis[0].jumpTables[kPc] = {0x80001300, 0x80001100, 0x80001300, 0x80005000};
    Result r = branch(kBctr);
    EXPECT_EQ(r.lines, Lines{"    if (true) { switch (c.ctr) { case 0x80001100u: goto L_80001100; case 0x80001300u: "
                             "goto L_80001300; default: c.call(c.ctr); return; } }"});
    EXPECT_EQ(r.labels, (std::set<u32>{0x80001100, 0x80001300}));

    // A conditional bcctr keeps its condition around the switch; a bctrl never switches.
    EXPECT_EQ(branch(bcctr(12, 1)).lines,
              Lines{"    if (c.crbit(1)) { switch (c.ctr) { case 0x80001100u: goto L_80001100; case 0x80001300u: "
                    "goto L_80001300; default: c.call(c.ctr); return; } }"});
    EXPECT_EQ(branch(bcctr(20, 0, true)).lines, (Lines{"    c.lr = 0x80001238u;", "    c.call(c.ctr);"}));
}

TEST_F(BranchTest, JumpTableWithoutLocalTargetKeepsTheDefault) {
    // kEnd is the first address past the function, so neither entry is local and no case or label
    // remains.
    t.p.analysis[0].jumpTables[kPc] = {0x80005000, kEnd};
    Result r = branch(kBctr);
    EXPECT_EQ(r.lines, Lines{"    if (true) { switch (c.ctr) { default: c.call(c.ctr); return; } }"});
    EXPECT_TRUE(r.labels.empty());
}

TEST_F(BranchTest, AliasRangeStartsAtItsBody) {
    // The alias at 0x80001100 repeats [0x80001000, 0x80002000): 0x80001080 lies before its
    // entry and is still its own code.
    zprrc::Function alias{0x80001100, kEnd, true, kEntry, "", false};
    // The target is below the branch at 0x80001200, hence the poll.
    Result r = branch(alias, b(to(0x80001080, 0x80001200)), 0x80001200);
    EXPECT_EQ(r.lines, Lines{"    { c.poll(); goto L_80001080; }"});
    // Without a body the range starts at the entry.
    zprrc::Function bare{0x80001100, kEnd, true, 0, "", false};
    EXPECT_EQ(branch(bare, b(to(0x80001080, 0x80001200)), 0x80001200).lines,
              Lines{"    c.call(0x80001080u); return;"});
}

TEST_F(BranchTest, GotosNameOnlyWordsOfTheRange) {
    // A function whose words stand at 0x1002, 0x1006 ...: an absolute target between its words
    // has no label, so the branch leaves the function instead.
    zprrc::Function odd{0x1002, 0x1102, false, 0, "", false};
    // 0x1080 - 0x1002 is 0x7E, not a multiple of 4, so no word starts there. A relative
    // displacement is a multiple of 4 and keeps the alignment of the branch, which is why this
    // needs the absolute form.
    Result r = branch(odd, b(0x1080, false, true), 0x1006);
    EXPECT_EQ(r.lines, Lines{"    c.call(0x1080u); return;"});
    EXPECT_TRUE(r.labels.empty());
    // 0x1082 - 0x1002 is 0x80, a whole number of words, so this target does get a label.
    EXPECT_EQ(branch(odd, b(0x1082 - 0x1006), 0x1006).lines, Lines{"    goto L_00001082;"});
    // An alias whose entry is not one of its body's words is emitted from its own entry.
    zprrc::Function alias{0x80001102, kEnd, true, kEntry, "", false};
    // 0x102 bytes separate this entry from its body, which is not a multiple of 4; the alias at
    // 0x80001100 above is a whole number of words away and does use its body.
    EXPECT_EQ(zprrc::codeStart(alias), 0x80001102u);
}

TEST_F(BranchTest, UnknownOpcode19FormIsRefused) {
    // The Emitter is built by hand because branch() returns nothing when emitBranch throws, and
    // the test must see that no line was emitted before the refusal.
    zprrc::Emitter e{t.p, t.p.analysis[0], t.p.modules[0], self, stats, kPc, {}, {}};
    try {
        zprrc::emitBranch(e, kRfi);
        FAIL() << "rfi is no branch of this family";
    } catch (const zprrc::Unsupported& u) {
        EXPECT_EQ(u.reason, "op19 xo50");
    }
    EXPECT_TRUE(e.lines.empty());
}

// REL module 2 with code in section 1, module 3 without functions, and main.dol.
class RelBranchTest : public BranchTest {
protected:
    // The base constructor has already set up its own main.dol, so the modules are cleared and
    // analysed again. Index and id differ from here on: two.rel is at index 1 with id 2, three.rel
    // at index 2 with id 3.
    RelBranchTest() {
        t.p.modules.clear();
        t.add(codeModule(0, "main.dol", 0x80003000, std::vector<u32>(4, 0)));
        t.add(codeModule(2, "two.rel", 0x01000000, std::vector<u32>(0x100, 0)));
        t.add(codeModule(3, "three.rel", 0x01000000, std::vector<u32>(4, 0)));
        t.analyse();
        t.fn(0, 0x80003000, 0x80003010);
        t.fn(1, 0x01000000, 0x01000100);
        relFn = t.p.analysis[1].functions.at(0x01000000);
    }
    Result relBranch(u32 word, u32 pc) { return branch(relFn, word, pc, 1); }
    // Attaches a relocation to the word at the given address of two.rel. The module parameter is
    // an id, while modules[1] is an index. In a REL target the top byte is the section and the
    // rest the offset: 0x02000020 in module 3 becomes g_relBase[3][2] + 0x20.
    void reloc(u32 at, zprrc::u8 type, u32 module, u32 target) {
        t.p.modules[1].relocs[at].push_back({type, module, target});
    }
    zprrc::Function relFn;
};

TEST_F(RelBranchTest, RelocatedTargets) {
    // b with a REL24 relocation into its own function is a local goto, whatever its field says.
    reloc(0x01000010, 10, 2, 0x01000040);
    // Without the relocation, b(0) would be a polled goto to itself.
    EXPECT_EQ(relBranch(b(0), 0x01000010).lines, Lines{"    goto L_01000040;"});
    // To main.dol's function: a call of it by name; to module 3 without an entry: c.call.
    reloc(0x01000020, 10, 0, 0x80003000);
    // The return address is the branch's section offset 0x20 plus 4, added to the run-time base of
    // section 1 in module 2.
    EXPECT_EQ(relBranch(b(0, true), 0x01000020).lines,
              (Lines{"    c.lr = (g_relBase[2][1] + 0x24u);", "    f_80003000(c);"}));
    reloc(0x01000030, 10, 3, 0x02000020);
    EXPECT_EQ(relBranch(b(0), 0x01000030).lines, Lines{"    c.call((g_relBase[3][2] + 0x20u)); return;"});
    // bc takes type 11; a type 10 relocation on a bc leaves the displacement in charge.
    reloc(0x01000050, 11, 0, 0x80003000);
    EXPECT_EQ(relBranch(bc(12, 2, 0), 0x01000050).lines, Lines{"    if (c.crbit(2)) { f_80003000(c); return; }"});
    reloc(0x01000060, 10, 0, 0x80003000);
    EXPECT_EQ(relBranch(bc(12, 2, 8), 0x01000060).lines, Lines{"    if (c.crbit(2)) goto L_01000068;"});
}

TEST_F(RelBranchTest, JumpTableSwitchesOnTheSectionOffset) {
    // A REL's load address is known only at run time, so the section base is subtracted from c.ctr
    // and the cases are offsets: 0x01000090 becomes 0x90. The entry in section 2 is not local and
    // falls to the default.
    t.p.analysis[1].jumpTables[0x01000080] = {0x01000090, 0x01000010, 0x02000000};
    EXPECT_EQ(relBranch(kBctr, 0x01000080).lines,
              Lines{"    if (true) { switch ((c.ctr - g_relBase[2][1])) { case 0x10u: goto L_01000010; case 0x90u: "
                    "goto L_01000090; default: c.call(c.ctr); return; } }"});
}

TEST_F(RelBranchTest, ReturnAddressIsRelocated) {
    // In main.dol the same form stores a plain constant; here offset 0x234 + 4 = 0x238 must be
    // added to the section's base.
    EXPECT_EQ(relBranch(bcctr(20, 0, true), 0x01000234).lines,
              (Lines{"    c.lr = (g_relBase[2][1] + 0x238u);", "    c.call(c.ctr);"}));
}

}  // namespace
