// Function and block emission: head, entry-flag test, hook split, labels, patch
// points, refused words and the fall-through into the following code.
#include <gtest/gtest.h>

#include "emit_fixture.h"

namespace {

using namespace emit_test;

// The function under test starts at 0x80001000 in main.dol, whose code section is
// [0x80001000, 0x80001000 + 4 * words); a function at 0x80001100 follows it.
struct DolFunctionCase {
    TestProgram t;
    // emitFunction updates this through a reference. Each test that checks the counts emits once
    // from its own case, so the numbers belong to that one function.
    zprrc::EmitStats stats;

    explicit DolFunctionCase(std::vector<u32> words) {
        // Padding to 0x44 words makes the section 0x110 bytes long, so it ends at 0x80001110,
        // where the following function ends too. Words a test leaves out are zero, which the
        // emitter refuses as op0; a longer list would be cut off.
        words.resize(0x44, 0);
        t.add(codeModule(0, "main.dol", 0x80001000, words));
        t.analyse();
        t.fn(0, 0x80001100, 0x80001110);
    }
    // A hook of -1 means none: the head passes it on to enterFunction as it is, and the body stays
    // in one function. slot is the index into g_fnEntry. f must belong to main.dol, the module at
    // index 0.
    std::string emit(const zprrc::Function& f, int hook = -1, u32 slot = 0) {
        return zprrc::emitFunction(t.p, t.p.analysis[0], f, stats, hook, slot);
    }
    std::string emit(u32 end, int hook = -1, u32 slot = 0) { return emit(t.fn(0, 0x80001000, end), hook, slot); }
};

TEST(EmitFunction, UnnamedDolFunction) {
    DolFunctionCase c({kRefused, kBlr});
    // Slot 5 is both the index of the flag and an argument of enterFunction, which ends the call
    // here by returning true. The refused word 0x04000000 holds opcode 1 in its top six bits
    // (0x04000000 >> 26), hence op1.
    EXPECT_EQ(c.emit(0x80001008, -1, 5),
              "// main.dol 0x80001000-0x80001008\n"
              "void f_80001000(Ctx& c) {\n"
              "    if (g_fnEntry[5]) [[unlikely]] {\n"
              "        if (enterFunction(c, 0x80001000u, 5u, -1)) return;\n"
              "    }\n"
              "    c.unimplemented(0x80001000u, 0x04000000u);  // op1\n"
              "    return;\n"
              "}\n");
    EXPECT_EQ(c.stats.functions, 1u);
    EXPECT_EQ(c.stats.instructions, 2u);
}

TEST(EmitFunction, HookedFunctionWithPatchPointOnALoopHead) {
    // The bdnz is the third word, at 0x80001008; its offset of -4 leads to 0x80001004, so the
    // patched word is also the loop's head.
    DolFunctionCase c({kRefused, kRefused, bc(16, 0, u32(-4)), kBlr});
    c.t.p.patchPoints[0x80001004] = 0;
    c.t.fn(0, 0x80001000, 0x80001010, "OSReport");
    // With a hook the entry test moves into a wrapper that hands f_80001000_orig to enterFunction,
    // and the body has no test of its own. The L_ label stands before the patch test, so the patch
    // is asked on each pass of the loop. The P_ label stands right after the one word, so a patch
    // that returns true skips that word but not the ctr decrement.
    EXPECT_EQ(c.emit(c.t.p.analysis[0].functions.at(0x80001000), 3, 7),
              "// OSReport main.dol 0x80001000-0x80001010\n"
              "void f_80001000(Ctx& c) {\n"
              "    if (g_fnEntry[7]) [[unlikely]] return enterFunction(c, 0x80001000u, 7u, 3, rt::f_80001000_orig);\n"
              "    f_80001000_orig(c);\n"
              "}\n"
              "void f_80001000_orig(Ctx& c) {\n"
              "    c.unimplemented(0x80001000u, 0x04000000u);  // op1\n"
              "L_80001004:;\n"
              "    if (PatchFn pp = g_patchPoints[0]; pp && pp(c)) [[unlikely]] goto P_80001004;\n"
              "    c.unimplemented(0x80001004u, 0x04000000u);  // op1\n"
              "    P_80001004:;\n"
              "    c.ctr--;\n"
              "    if (c.ctr != 0) { c.poll(); goto L_80001004; }\n"
              "    return;\n"
              "}\n");
}

// The last word decides whether the function runs on into the function at its end.
TEST(EmitFunction, FallThroughByLastWord) {
    // A last word runs on unless it leaves for good: calls come back to the next word, and
    // conditional branches may not be taken. BO 16 ignores the condition but counts ctr down, so
    // bclr with it (bdnzlr) can run on, whereas bcctr with the same BO is expected to count as
    // unconditional.
    const struct {
        const char* what;
        u32 last;
        bool fallsThrough;
    } cases[] = {
        {"blr", kBlr, false},
        {"b", b(0x40), false},
        {"ba", b(0x40, false, true), false},
        {"bctr", kBctr, false},
        {"bcctr BO 0x10", bcctr(16, 0), false},
        {"bl", b(0x40, true), true},
        {"bcl", bc(12, 2, 0x40, true), true},
        {"conditional bc", bc(12, 2, 0x40), true},
        {"beqlr", bclr(12, 2), true},
        {"bdnzlr", bclr(16, 0), true},
        {"blrl", bclr(20, 0, true), true},
        {"bctrl", bcctr(20, 0, true), true},
        {"beqctr", bcctr(12, 2), true},
        {"rfi", kRfi, true},
        {"refused word", kRefused, true},
    };
    for (const auto& k : cases) {
        DolFunctionCase c({kRefused, k.last});
        c.t.fn(0, 0x80001008, 0x8000100C);
        std::vector<std::string> lines = splitLines(c.emit(0x80001008));
        // size() is unsigned: with fewer than two lines, size() - 2 would wrap around and index
        // out of bounds.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2] == "    f_80001008(c); return;", k.fallsThrough) << k.what;
        EXPECT_EQ(lines.back(), "}") << k.what;
    }
    // Without a function at the end the fall-through is an indirect call.
    DolFunctionCase c({kRefused, kRefused});
    // The words at 0x80001008 and 0x8000100C are zero padding, so the last one is refused and the
    // code runs on to 0x80001010, where no function starts.
    std::vector<std::string> lines = splitLines(c.emit(0x80001010));
    EXPECT_EQ(lines[lines.size() - 2], "    c.call(0x80001010u); return;");
    // A function that ends where another starts calls it by name.
    DolFunctionCase next({kRefused});
    lines = splitLines(next.emit(0x80001100));
    EXPECT_EQ(lines[lines.size() - 2], "    f_80001100(c); return;");
}

TEST(EmitFunction, RelFunctionHasNoHookOrPatchPoint) {
    TestProgram t;
    t.add(codeModule(0, "main.dol", 0x80001000, {kBlr}));
    // Module number 4 sits at index 1 of the program: the emitted name and g_relBase use the 4,
    // while analysis and fn take the 1.
    t.add(codeModule(4, "stage.rel", 0x01000000, {kRefused, kBlr}));
    t.analyse();
    // A patch point names a main.dol address; the same number in a REL is no patch point.
    t.p.patchPoints[0x01000000] = 0;
    zprrc::EmitStats stats;
    EXPECT_EQ(zprrc::emitFunction(t.p, t.p.analysis[1], t.fn(1, 0x01000000, 0x01000008), stats, -1, 12),
              "// stage.rel 0x01000000-0x01000008\n"
              "void m4_01000000(Ctx& c) {\n"
              "    if (g_fnEntry[12]) [[unlikely]] {\n"
              "        if (enterFunction(c, (g_relBase[4][1] + 0x0u), 12u, -1)) return;\n"
              "    }\n"
              "    c.unimplemented(0x1000000u, 0x04000000u);  // op1\n"
              "    return;\n"
              "}\n");
}

TEST(EmitFunction, AliasEntryJumpsIntoItsBody) {
    DolFunctionCase c({kRefused, kRefused, kRefused, kBlr});
    c.t.fn(0, 0x80001000, 0x80001010);
    // The arguments after the module index are the entry, the end and the start of the body. All
    // four words from 0x80001000 are emitted, and the goto skips the two before the entry.
    std::string text = c.emit(c.t.alias(0, 0x80001008, 0x80001010, 0x80001000));
    EXPECT_EQ(text,
              "// main.dol 0x80001008-0x80001010 (alias)\n"
              "void f_80001008(Ctx& c) {\n"
              "    if (g_fnEntry[0]) [[unlikely]] {\n"
              "        if (enterFunction(c, 0x80001008u, 0u, -1)) return;\n"
              "    }\n"
              "    goto L_80001008;\n"
              "    c.unimplemented(0x80001000u, 0x04000000u);  // op1\n"
              "    c.unimplemented(0x80001004u, 0x04000000u);  // op1\n"
              "L_80001008:;\n"
              "    c.unimplemented(0x80001008u, 0x04000000u);  // op1\n"
              "    return;\n"
              "}\n");
    EXPECT_EQ(c.stats.instructions, 4u);

    // Without a body the alias is emitted from its own entry.
    DolFunctionCase bare({kRefused, kRefused, kRefused, kBlr});
    // A body of 0 stands for none: the words start at the entry itself, so there is nothing to
    // jump over and two words are counted instead of four.
    text = bare.emit(bare.t.alias(0, 0x80001008, 0x80001010, 0));
    EXPECT_NE(text.find("0x80001008-0x80001010 (alias)\n"), std::string::npos);
    EXPECT_EQ(text.find("goto"), std::string::npos);
    EXPECT_EQ(text.find("0x80001000u"), std::string::npos);
    EXPECT_EQ(bare.stats.instructions, 2u);
}

TEST(EmitFunction, LabelsOnlyWhereAGotoLeads) {
    // 0: forward to 8; 4: refused; 8: back to 4; c: to itself; 10: blr
    DolFunctionCase c({b(8), kRefused, b(u32(-4)), b(0), kBlr});
    std::vector<std::string> lines = splitLines(c.emit(0x80001014));
    // Drops the comment line, the signature and the three lines of the entry test.
    const std::vector<std::string> body(lines.begin() + 5, lines.end());
    // The forward branch is a bare goto, while the backward branch and the branch to itself poll
    // first, so that such loops still reach c.poll(). Nothing branches to 0x80001000 or
    // 0x80001010, so they get no label.
    EXPECT_EQ(body, (std::vector<std::string>{
                        "    goto L_80001008;",
                        "L_80001004:;",
                        "    c.unimplemented(0x80001004u, 0x04000000u);  // op1",
                        "L_80001008:;",
                        "    { c.poll(); goto L_80001004; }",
                        "L_8000100C:;",
                        "    { c.poll(); goto L_8000100C; }",
                        "    return;",
                        "}",
                    }));
}

TEST(EmitFunction, WordsOutsideTheSectionsReadAsZero) {
    DolFunctionCase c({kBlr});
    // [0x80001110, 0x80001118) lies past main.dol's only section.
    std::string text = c.emit(c.t.fn(0, 0x80001110, 0x80001118));
    // Both words are refused as op0 instead of stopping the emission. The last one does not leave
    // the function, and no function starts at 0x80001118, hence the indirect call.
    EXPECT_NE(text.find("    c.unimplemented(0x80001110u, 0x00000000u);  // op0\n"
                        "    c.unimplemented(0x80001114u, 0x00000000u);  // op0\n"
                        "    c.call(0x80001118u); return;\n"),
              std::string::npos);
}

// A refused word becomes one line, inside the checks of its patch point, and still counts.
TEST(EmitFunction, RefusedWordIsOneLine) {
    DolFunctionCase c({kRefused, kRefused, kBlr});
    c.t.p.patchPoints[0x80001004] = 2;
    std::vector<std::string> lines = splitLines(c.emit(0x8000100C));
    const std::vector<std::string> body(lines.begin() + 5, lines.end());
    EXPECT_EQ(body, (std::vector<std::string>{
                        "    c.unimplemented(0x80001000u, 0x04000000u);  // op1",
                        "    if (PatchFn pp = g_patchPoints[2]; pp && pp(c)) [[unlikely]] goto P_80001004;",
                        "    c.unimplemented(0x80001004u, 0x04000000u);  // op1",
                        "    P_80001004:;",
                        "    return;",
                        "}",
                    }));
    EXPECT_EQ(c.stats.instructions, 3u);
}

}  // namespace
