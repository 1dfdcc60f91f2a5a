// The register-locals stage over a function's text: which registers become locals, guest
// calls through the write-back, memory accessors over the local base, and a whole function.
#include <gtest/gtest.h>

#include "emit_fixture.h"

namespace {

using namespace emit_test;

TEST(RegisterLocals, UseMasksFollowTheRegistersTheTextNames) {
    const struct {
        const char* body;
        u32 gprs, fprs, ps1, crFields;
    } cases[] = {
        {"c.r[3] = c.r[31] + c.r[0];", 0x80000009u, 0, 0, 0},
        {"c.f[1] = c.ps1[2] = c.f[31];", 0, 0x80000002u, 0x4u, 0},
        {"c.cmps(7, s32(c.r[4]), s32(0x0u)); if (c.crbit(29)) goto L;", 0x10u, 0, 0, 0x80u},
        {"c.setCrbit(5, c.crbit(2) && !c.crbit(31));", 0, 0, 0, 0x83u},
        {"c.rc0(c.r[1]); c.rc1(); c.fcmp(3, c.f[0], c.f[1]);", 0x2u, 0x3u, 0, 0x0Bu},
        {"c.cr[6] = c.cr[2];", 0, 0, 0, 0x44u},
        {"c.r[5] = c.getCr();", 0x20u, 0, 0, 0xFFu},
        {"c.mtcrf(0x80u, c.r[5]);", 0x20u, 0, 0, 0xFFu},
        {"c.psqLoad(4, c.r[3], false, 0); c.psqStore(30, c.r[3], true, 1);", 0x8u, 0x40000010u, 0x40000010u, 0},
        // A general register chosen at run time may be any; lmw's and stmw's loops name theirs.
        {"for (u32 i = 29; i < 32; i++) c.r[i] = rd32(ea + (i - 29) * 4);", ~0u, 0, 0, 0},
        {"{ const u32 ea = (c.r[1] + 0x8u); for (u32 i = 29; i < 32; i++) c.r[i] = rd32(ea + (i - 29) * 4); }",
         0xE0000002u, 0, 0, 0},
        {"{ const u32 ea = (c.r[1] + 0x8u); for (u32 i = 30; i < 32; i++) wr32(ea + (i - 30) * 4, c.r[i]); }",
         0xC0000002u, 0, 0, 0},
        // Not the context: another object's members and other identifiers ending in c.
        {"lc.r[3] = 0; abc.f[2] = 0; x.c.r[4] = 0;", 0, 0, 0, 0},
    };
    for (const auto& k : cases) {
        const zprrc::RegisterUse use = zprrc::registerUse(k.body);
        EXPECT_EQ(use.gprs, k.gprs) << k.body;
        EXPECT_EQ(use.fprs, k.fprs) << k.body;
        EXPECT_EQ(use.ps1, k.ps1) << k.body;
        EXPECT_EQ(use.crFields, k.crFields) << k.body;
    }
}

// Guest calls by name, through the dispatch and at patch points write back what may have
// changed and load what is read later; a call followed by a return loads nothing. The entry
// loads what is read before it is written, a body that runs off its end writes back there,
// and memory accessors use the local base.
TEST(RegisterLocals, CallsWriteBackAndAccessorsUseTheLocalBase) {
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[3] = rd32((c.r[1] + 0x8u));\n"
                                       "    wrf64(c.r[3], c.f[1]); c.r[4] = u32(s32(s16(u16(rd16(c.r[3])))));\n"
                                       "    f_80003100(c); if (c.crbit(2)) { m2_01000000(c); return; }\n"
                                       "    if (PatchFn pp = g_patchPoints[0]; pp && pp(c)) [[unlikely]] goto P_1;\n"
                                       "    c.call(c.ctr); xrd32(c.r[3]); c.rd8(0);\n"
                                       "    c.f[2] = c.rs(__builtin_fma(c.f[1], c.f[2], -c.f[3]));\n"),
              "    LocalRegs c(ctx, 0x01u);\n"
              "    c.r[1] = ctx.r[1], c.f[1] = ctx.f[1], c.loadCr(0);\n"
              "    c.r[3] = c.rd32(c.r[1], 0x8u);\n"
              "    c.wrf64(c.r[3], c.f[1]); c.r[4] = u32(s32(s16(u16(c.rd16(c.r[3])))));\n"
              "    ctx.r[3] = c.r[3], ctx.r[4] = c.r[4], f_80003100(ctx), c.r[3] = ctx.r[3], c.loadCr(0), "
              "c.ctr = ctx.ctr; if (c.crbit(2)) { m2_01000000(ctx); return; }\n"
              "    if (PatchFn pp = g_patchPoints[0]; pp && (c.patched = pp(ctx), c.r[3] = ctx.r[3], c.ctr = ctx.ctr, "
              "c.patched)) [[unlikely]] goto P_1;\n"
              "    ctx.call(c.ctr), c.r[3] = ctx.r[3], c.f[1] = ctx.f[1], c.f[2] = ctx.f[2], c.f[3] = ctx.f[3]; "
              "xrd32(c.r[3]); c.rd8(0);\n"
              "    c.f[2] = c.rs(fusedMulAdd(c.f[1], c.f[2], -c.f[3]));\n"
              "    ctx.f[2] = c.f[2]; return;\n");
}

// Accesses at the stack pointer plus a displacement, and stores and word loads at another base
// plus a displacement from 0 to 0x7FFF, take the accessors' base and displacement form (the
// loads rd32Slot's); other loads at another base, accesses below it, the update forms' "ea"
// and indexed ones keep theirs.
TEST(RegisterLocals, StackAccessesAndAccessesAboveABaseTakeTheBaseAndDisplacementForm) {
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {"c.r[3] = rd32((c.r[1] + 0x8u));", "c.r[3] = c.rd32(c.r[1], 0x8u);"},
        {"wr32((c.r[1] + 0xFFFFFFFCu), c.r[31]);", "c.wr32(c.r[1], 0xFFFFFFFCu, c.r[31]);"},
        {"wr8((c.r[1] + 0x9u), c.r[3]); c.r[4] = u32(s32(s16(u16(rd16((c.r[1] + 0xAu))))));",
         "c.wr8(c.r[1], 0x9u, c.r[3]); c.r[4] = u32(s32(s16(u16(c.rd16(c.r[1], 0xAu)))));"},
        {"wrf64((c.r[1] + 0x10u), c.f[1]); c.f[2] = rdf64OfWords((c.r[1] + 0x10u));",
         "c.wrf64(c.r[1], 0x10u, c.f[1]); c.f[2] = c.rdf64OfWords(c.r[1], 0x10u);"},
        {"c.f[3] = c.ps1[3] = rdf32((c.r[1] + 0x18u));", "c.f[3] = c.ps1[3] = c.rdf32(c.r[1], 0x18u);"},
        {"c.r[3] = rd32((c.r[5] + 0x8u));", "c.r[3] = c.rd32Slot(c.r[5], 0x8u);"},
        {"c.r[3] = rd32((c.r[5] + 0x7FFFu));", "c.r[3] = c.rd32Slot(c.r[5], 0x7FFFu);"},
        {"c.r[3] = rd32((c.r[5] + 0xFFFFFFFCu));", "c.r[3] = c.rd32((c.r[5] + 0xFFFFFFFCu));"},
        {"c.r[3] = rd16((c.r[5] + 0x8u));", "c.r[3] = c.rd16((c.r[5] + 0x8u));"},
        {"c.r[3] = rd8((c.r[5] + 0x8u));", "c.r[3] = c.rd8((c.r[5] + 0x8u));"},
        {"c.f[3] = rdf64((c.r[5] + 0x8u));", "c.f[3] = c.rdf64((c.r[5] + 0x8u));"},
        {"wr32((c.r[5] + 0x4u), c.r[3]);", "c.wr32(c.r[5], 0x4u, c.r[3]);"},
        {"wr32((c.r[5] + 0x0u), c.r[3]);", "c.wr32(c.r[5], 0x0u, c.r[3]);"},
        {"wr16((c.r[12] + 0x7FFFu), c.r[3]);", "c.wr16(c.r[12], 0x7FFFu, c.r[3]);"},
        {"wr8((c.r[5] + 0x10u), c.r[3]);", "c.wr8(c.r[5], 0x10u, c.r[3]);"},
        {"wrf64((c.r[5] + 0x10u), c.f[1]);", "c.wrf64(c.r[5], 0x10u, c.f[1]);"},
        {"wr32((c.r[5] + 0xFFFFFFFCu), c.r[3]);", "c.wr32((c.r[5] + 0xFFFFFFFCu), c.r[3]);"},
        {"wr32((c.r[5] + 0xFFFF8000u), c.r[3]);", "c.wr32((c.r[5] + 0xFFFF8000u), c.r[3]);"},
        {"wr32((c.r[5] + c.r[6]), c.r[3]);", "c.wr32((c.r[5] + c.r[6]), c.r[3]);"},
        {"c.r[3] = rd32((c.r[1] + c.r[5]));", "c.r[3] = c.rd32((c.r[1] + c.r[5]));"},
        {"{ const u32 ea = c.r[1] + 0xFFFFFFE0u; wr32(ea, c.r[1]); c.r[1] = ea; }",
         "{ const u32 ea = c.r[1] + 0xFFFFFFE0u; c.wr32(ea, c.r[1]); c.r[1] = ea; }"},
    };
    for (const auto& k : cases) {
        const std::string text = zprrc::localizeRegisters(std::string("    ") + k.body + "\n");
        EXPECT_NE(text.find(std::string("    ") + k.expected + "\n"), std::string::npos) << k.body << "\n" << text;
    }
}

// fneg, fabs and fnabs (and their paired forms) become the compiler's negation and absolute
// value; other operations on a double's bits stay as they are.
TEST(RegisterLocals, SignBitFormsBecomeNegationAndAbsoluteValue) {
    const std::string text = zprrc::localizeRegisters(
        "    c.f[1] = dbl(bits64(c.f[3]) ^ 0x8000000000000000ull);\n"
        "    c.f[2] = dbl(bits64(c.f[3]) & 0x7FFFFFFFFFFFFFFFull);\n"
        "    { const double t0 = dbl(bits64(c.f[4]) | 0x8000000000000000ull), "
        "t1 = dbl(bits64(c.ps1[4]) | 0x8000000000000000ull); c.f[5] = t0; c.ps1[5] = t1; }\n"
        "    c.f[6] = dbl(bits64(c.f[1]) ^ 0x1ull); c.r[3] = u32(bits64(c.f[2]) ^ 0x8000000000000000ull);\n"
        "    c.f[7] = dbl(u64(c.r[3]) << 32 | c.r[4]);\n");
    EXPECT_NE(text.find("    c.f[1] = (-c.f[3]);\n"
                        "    c.f[2] = __builtin_fabs(c.f[3]);\n"
                        "    { const double t0 = (-__builtin_fabs(c.f[4])), t1 = (-__builtin_fabs(c.ps1[4])); "
                        "c.f[5] = t0; c.ps1[5] = t1; }\n"
                        "    c.f[6] = dbl(bits64(c.f[1]) ^ 0x1ull); c.r[3] = u32(bits64(c.f[2]) ^ 0x8000000000000000ull);\n"
                        "    c.f[7] = dbl(u64(c.r[3]) << 32 | c.r[4]);\n"),
              std::string::npos)
        << text;
}

// A call writes back what may have changed since the last write-back: after a call nothing,
// at a join what either way may have written, at a loop head also what the way back wrote.
// It loads what may be read before it is written again, and what a later write-back writes:
// r5 after the first call, which the second writes back whichever way it is reached.
TEST(RegisterLocals, CallsWriteBackWhatMayHaveChangedAndLoadWhatIsReadLater) {
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[3] = 0x1u;\n"
                                       "    c.lr = 0x80002008u;\n"
                                       "    f_80001000(c);\n"
                                       "    c.r[4] = c.r[3];\n"
                                       "    if (c.crbit(2)) goto L_80002018;\n"
                                       "    c.r[5] = 0x2u;\n"
                                       "L_80002018:;\n"
                                       "    f_80001000(c);\n"
                                       "    if (c.r[3] == 0) return;\n"
                                       "L_80002020:;\n"
                                       "    c.cmpu(0, c.r[6], c.r[3]);\n"
                                       "    c.ctr--;\n"
                                       "    c.call(c.ctr);\n"
                                       "    c.r[6] = c.r[6] + 0x1u;\n"
                                       "    if (c.crbit(0)) { c.poll(); goto L_80002020; }\n"
                                       "    c.r[7] = 0x0u;\n"
                                       "    { c.poll(); goto L_80002020; }\n"
                                       "L_80002040:;\n"
                                       "    f_80001000(c); return;\n"),
              "    LocalRegs c(ctx, 0x01u);\n"
              "    c.r[3] = 0x1u;\n"
              "    c.lr = 0x80002008u;\n"
              "    ctx.r[3] = c.r[3], ctx.lr = c.lr, f_80001000(ctx), c.r[3] = ctx.r[3], c.r[5] = ctx.r[5], "
              "c.loadCr(0);\n"
              "    c.r[4] = c.r[3];\n"
              "    if (c.crbit(2)) goto L_80002018;\n"
              "    c.r[5] = 0x2u;\n"
              "L_80002018:;\n"
              "    ctx.r[4] = c.r[4], ctx.r[5] = c.r[5], f_80001000(ctx), c.r[3] = ctx.r[3], c.r[6] = ctx.r[6], "
              "c.r[7] = ctx.r[7], c.ctr = ctx.ctr, c.so = ctx.so;\n"
              "    if (c.r[3] == 0) return;\n"
              "L_80002020:;\n"
              "    c.cmpu(0, c.r[6], c.r[3]);\n"
              "    c.ctr--;\n"
              "    ctx.r[6] = c.r[6], ctx.r[7] = c.r[7], c.storeCr(0), ctx.ctr = c.ctr, ctx.call(c.ctr), "
              "c.r[3] = ctx.r[3], c.r[6] = ctx.r[6], c.r[7] = ctx.r[7], c.loadCr(0), c.ctr = ctx.ctr, c.so = ctx.so;\n"
              "    c.r[6] = c.r[6] + 0x1u;\n"
              "    if (c.crbit(0)) { c.poll(); goto L_80002020; }\n"
              "    c.r[7] = 0x0u;\n"
              "    { c.poll(); goto L_80002020; }\n"
              "L_80002040:;\n"
              "    f_80001000(ctx); return;\n");
}

// A loop with a call is entered with the context up to date, by a goto or from the line
// before it, so its call writes back only what the loop wrote and loads only what it reads;
// the way out loads what the loop left in the context.
// A loop without a call keeps what was written before it for its polls.
TEST(RegisterLocals, LoopsWithACallAreEnteredWrittenBack) {
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[5] = 0x1u;\n"
                                       "    c.r[6] = 0x2u;\n"
                                       "    if (c.crbit(2)) goto L_80002010;\n"
                                       "    c.r[7] = 0x3u;\n"
                                       "L_80002008:;\n"
                                       "    c.r[3] = c.r[3] + 0x1u;\n"
                                       "L_80002010:;\n"
                                       "    f_80001000(c);\n"
                                       "    c.cmps(0, s32(c.r[3]), s32(0x8u));\n"
                                       "    if (c.crbit(0)) { c.poll(); goto L_80002008; }\n"
                                       "L_8000201C:;\n"
                                       "    c.r[8] = c.r[8] + 0x1u;\n"
                                       "    if (c.crbit(0)) { c.poll(); goto L_8000201C; }\n"
                                       "    return;\n"),
              "    LocalRegs c(ctx, 0x01u);\n"
              "    c.r[3] = ctx.r[3], c.loadCr(0);\n"
              "    c.r[5] = 0x1u;\n"
              "    c.r[6] = 0x2u;\n"
              "    if (c.crbit(2)) { ctx.r[5] = c.r[5]; ctx.r[6] = c.r[6]; goto L_80002010; }\n"
              "    c.r[7] = 0x3u;\n"
              "    ctx.r[5] = c.r[5], ctx.r[6] = c.r[6], ctx.r[7] = c.r[7];\n"
              "L_80002008:;\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "L_80002010:;\n"
              "    ctx.r[3] = c.r[3], c.storeCr(0), f_80001000(ctx), c.r[3] = ctx.r[3], c.so = ctx.so;\n"
              "    c.cmps(0, s32(c.r[3]), s32(0x8u));\n"
              "    if (c.crbit(0)) { c.poll(); goto L_80002008; }\n"
              "    c.r[8] = ctx.r[8];\n"
              "L_8000201C:;\n"
              "    c.r[8] = c.r[8] + 0x1u;\n"
              "    c.poll(); if (c.crbit(0)) goto L_8000201C;\n"
              "    ctx.r[8] = c.r[8]; c.storeCr(0); return;\n");
}

// What a loop with a call neither reads nor writes stays in the context through its calls: each
// way out of the loop that leads to a read loads it, the goto after its write-back.
TEST(RegisterLocals, LoopsWithACallLoadWhatTheyDoNotTouchOnTheWayOut) {
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[1] = c.r[1] + 0xFFFFFFF0u;\n"
                                       "    c.r[6] = 0x1u;\n"
                                       "L_80002008:;\n"
                                       "    f_80001000(c);\n"
                                       "    c.cmpu(0, c.r[3], 0x0u);\n"
                                       "    if (c.crbit(2)) goto L_80002020;\n"
                                       "    c.r[4] = c.r[4] + 0x1u;\n"
                                       "    if (c.crbit(0)) { c.poll(); goto L_80002008; }\n"
                                       "    c.r[5] = c.r[1];\n"
                                       "L_80002020:;\n"
                                       "    c.r[3] = c.r[1] + c.r[4] + c.r[6];\n"
                                       "    return;\n"),
              "    LocalRegs c(ctx, 0x01u);\n"
              "    c.r[1] = ctx.r[1], c.r[4] = ctx.r[4], c.loadCr(0);\n"
              "    c.r[1] = c.r[1] + 0xFFFFFFF0u;\n"
              "    c.r[6] = 0x1u;\n"
              "    ctx.r[1] = c.r[1], ctx.r[6] = c.r[6];\n"
              "L_80002008:;\n"
              "    ctx.r[4] = c.r[4], c.storeCr(0), f_80001000(ctx), c.r[3] = ctx.r[3], c.r[4] = ctx.r[4], c.so = ctx.so;\n"
              "    c.cmpu(0, c.r[3], 0x0u);\n"
              "    if (c.crbit(2)) { c.r[1] = ctx.r[1]; c.r[5] = ctx.r[5]; c.r[6] = ctx.r[6]; goto L_80002020; }\n"
              "    c.r[4] = c.r[4] + 0x1u;\n"
              "    if (c.crbit(0)) { c.poll(); goto L_80002008; }\n"
              "    c.r[1] = ctx.r[1], c.r[6] = ctx.r[6];\n"
              "    c.r[5] = c.r[1];\n"
              "L_80002020:;\n"
              "    c.r[3] = c.r[1] + c.r[4] + c.r[6];\n"
              "    ctx.r[3] = c.r[3]; ctx.r[4] = c.r[4]; ctx.r[5] = c.r[5]; c.storeCr(0); return;\n");
}

// A loop inside a loop is a loop of its own when a call in it runs on every way round: entered
// written back, its calls leave what it does not touch (here r27 and r28, which only the outer
// loop reads and writes) in the context, and its way out loads them. A loop whose only call is
// a callee's slow way stays part of the loop around it: its entry would write back on the hot
// way for calls that hardly ever run.
TEST(RegisterLocals, InnerLoopsWithACallLeaveWhatTheyDoNotTouchInTheContext) {
    const std::string outer = "L_80002000:;\n"
                              "    c.r[31] = c.r[28];\n"
                              "L_80002004:;\n"
                              "    c.r[3] = c.r[31];\n";
    const std::string rest = "    c.r[31] = c.r[31] + 0x4u;\n"
                             "    c.cmpu(0, c.r[31], c.r[29]);\n"
                             "    if (!c.crbit(2)) { c.poll(); goto L_80002004; }\n"
                             "    c.r[27] = c.r[27] + 0xFFFFFFFFu;\n"
                             "    c.cmpu(7, c.r[27], 0x0u);\n"
                             "    if (!c.crbit(30)) { c.poll(); goto L_80002000; }\n"
                             "    c.r[3] = c.r[27];\n"
                             "    return;\n";
    // The outer loop's back edge: its poll stays in the branch when a call runs on the way round.
    const auto outerAgain = [](const std::string& backEdge) {
        return "    c.r[27] = c.r[27] + 0xFFFFFFFFu;\n"
               "    c.cmpu(7, c.r[27], 0x0u);\n"
               "    " + backEdge + "\n"
               "    c.r[3] = c.r[27];\n"
               "    ctx.r[3] = c.r[3]; ctx.r[27] = c.r[27]; ctx.r[31] = c.r[31]; c.storeCr(0); c.storeCr(7); return;\n";
    };
    EXPECT_EQ(zprrc::localizeRegisters(outer + "    c.call(c.r[9]);\n" + rest),
              "    LocalRegs c(ctx, 0x81u);\n"
              "    c.r[9] = ctx.r[9], c.r[27] = ctx.r[27], c.r[28] = ctx.r[28], c.loadCr(0), c.loadCr(7);\n"
              "L_80002000:;\n"
              "    c.r[31] = c.r[28];\n"
              "    ctx.r[27] = c.r[27], ctx.r[31] = c.r[31], c.storeCr(0), c.storeCr(7);\n"
              "L_80002004:;\n"
              "    c.r[3] = c.r[31];\n"
              "    ctx.r[3] = c.r[3], ctx.r[31] = c.r[31], c.storeCr(0), ctx.call(c.r[9]), c.r[9] = ctx.r[9], "
              "c.r[29] = ctx.r[29], c.r[31] = ctx.r[31], c.so = ctx.so;\n"
              "    c.r[31] = c.r[31] + 0x4u;\n"
              "    c.cmpu(0, c.r[31], c.r[29]);\n"
              "    if (!c.crbit(2)) { c.poll(); goto L_80002004; }\n"
              "    c.r[27] = ctx.r[27], c.r[28] = ctx.r[28];\n" +
                  outerAgain("if (!c.crbit(30)) { c.poll(); goto L_80002000; }"));
    EXPECT_EQ(zprrc::localizeRegisters(outer + "    if (g_fnEntry[3]) [[unlikely]] { f_80001000(c); goto L_8000200C; }\n"
                                               "L_8000200C:;\n" + rest),
              "    LocalRegs c(ctx, 0x81u);\n"
              "    c.r[27] = ctx.r[27], c.r[28] = ctx.r[28], c.r[29] = ctx.r[29], c.loadCr(0), c.loadCr(7), "
              "c.so = ctx.so;\n"
              "L_80002000:;\n"
              "    c.r[31] = c.r[28];\n"
              "L_80002004:;\n"
              "    c.r[3] = c.r[31];\n"
              "    if (g_fnEntry[3]) [[unlikely]] { ctx.r[3] = c.r[3], ctx.r[27] = c.r[27], ctx.r[31] = c.r[31], "
              "c.storeCr(0), c.storeCr(7), f_80001000(ctx), c.r[27] = ctx.r[27], c.r[28] = ctx.r[28], "
              "c.r[29] = ctx.r[29], c.r[31] = ctx.r[31], c.loadCr(7), c.so = ctx.so; goto L_8000200C; }\n"
              "L_8000200C:;\n"
              "    c.r[31] = c.r[31] + 0x4u;\n"
              "    c.cmpu(0, c.r[31], c.r[29]);\n"
              "    c.poll(); if (!c.crbit(2)) goto L_80002004;\n" +
                  outerAgain("c.poll(); if (!c.crbit(30)) goto L_80002000;"));
}

// The interrupt service reads only the small-data bases of the interrupted context (and msr,
// which is no local): a poll writes back r2 and r13 where they may differ and nothing else, and
// what differs is written back at the next sync point all the same.
TEST(RegisterLocals, PollsWriteBackOnlyWhatTheServiceReads) {
    EXPECT_EQ(zprrc::localizeRegisters("L_80002000:;\n"
                                       "    c.r[13] = c.r[13] + 0x8u;\n"
                                       "    c.r[5] = c.r[5] + 0x1u;\n"
                                       "    c.cmpu(0, c.r[5], 0x10u);\n"
                                       "    if (c.crbit(0)) { c.poll(); goto L_80002000; }\n"
                                       "    return;\n"),
              "    LocalRegs c(ctx, 0x01u);\n"
              "    c.r[5] = ctx.r[5], c.r[13] = ctx.r[13], c.so = ctx.so;\n"
              "    c.fixSo();\n"
              "L_80002000:;\n"
              "    c.r[13] = c.r[13] + 0x8u;\n"
              "    c.r[5] = c.r[5] + 0x1u;\n"
              "    c.cmpu(0, c.r[5], 0x10u);\n"
              "    if (c.crbit(0)) { if (irqPendingNow()) [[unlikely]] ctx.r[13] = c.r[13], service_irq(ctx); "
              "goto L_80002000; }\n"
              "    ctx.r[5] = c.r[5]; ctx.r[13] = c.r[13]; c.storeCr(0); return;\n");
}

// A field live at a loop's label whose compares in the loop are all of one kind takes that kind
// on every way into the loop (c.crKind), when a compare of the other kind sets it elsewhere.
TEST(RegisterLocals, FieldsTakeTheKindOfTheirLoopsComparesOnTheWayIn) {
    const auto loop = [](const char* before, const char* compare) {
        return std::string("    c.rc0(c.r[3]);\n") + before +
               "    if (c.crbit(1)) goto L_80002000;\n"
               "    c.r[7] = 0x0u;\n"
               "L_80002000:;\n"
               "    c.r[4] = c.crbit(0);\n"
               "    c.r[5] = c.r[5] + 0x1u;\n" +
               compare + "    if (!c.crbit(2)) goto L_80002000;\n    return;\n";
    };
    const std::string entered = zprrc::localizeRegisters(loop("", "    c.cmpu(0, c.r[5], c.r[6]);\n"));
    EXPECT_NE(entered.find("    if (c.crbit(1)) { c.crKind(0, false); goto L_80002000; }\n"
                           "    c.r[7] = 0x0u;\n"
                           "    c.crKind(0, false);\n"
                           "L_80002000:;\n"),
              std::string::npos)
        << entered;
    std::size_t kinds = 0;
    for (std::size_t at = entered.find("c.crKind("); at != std::string::npos; at = entered.find("c.crKind(", at + 1)) ++kinds;
    EXPECT_EQ(kinds, 2u) << entered;  // none inside the loop
    const struct {
        const char* what;
        std::string body;
    } none[] = {
        {"compares of both kinds in the loop", loop("", "    c.cmpu(0, c.r[5], c.r[6]);\n    c.cmps(0, s32(c.r[5]), s32(0x0u));\n")},
        {"compares of one kind everywhere", loop("", "    c.cmps(0, s32(c.r[5]), s32(c.r[6]));\n")},
        {"a field the loop sets before it reads it",
         "    c.rc0(c.r[3]);\nL_80002000:;\n    c.cmpu(0, c.r[5], c.r[6]);\n    if (!c.crbit(2)) goto L_80002000;\n    return;\n"},
    };
    for (const auto& k : none) {
        const std::string text = zprrc::localizeRegisters(k.body);
        EXPECT_EQ(text.find("crKind"), std::string::npos) << k.what << "\n" << text;
    }
}

// A field that a loop with a call sets only at the end of its rounds, with compares of one kind
// where one of the other kind sets it before the loop, is held in the context before its
// compare: the call neither writes it back nor loads it, the back edge stores it before its
// poll, a way out of the loop before the compare loads it, and no kind is given it on the way
// in. Not where the loop reads it before its compare, a way skips the compare, the function
// compares it with one kind only, or the loop has no call.
TEST(RegisterLocals, FieldsAreHeldInTheContextBeforeTheirLoopsCompare) {
    const auto loop = [](const char* before, const char* inLoop, const char* afterCompare) {
        return std::string(before) +
               "L_80002000:;\n"
               "    c.ctr = c.r[9];\n" +
               inLoop +
               "    c.call(c.ctr);\n"
               "    c.r[31] = c.r[31] + 0x4u;\n"
               "    c.cmpu(0, c.r[30], c.r[31]);\n" +
               afterCompare +
               "    if (!c.crbit(2)) { c.poll(); goto L_80002000; }\n"
               "    return;\n"
               "L_80002040:;\n"
               "    c.r[3] = c.crbit(0);\n"
               "    return;\n";
    };
    const char* const signedBefore = "    c.cmps(0, s32(c.r[3]), s32(0x3u));\n";
    const char* const leaves = "    if (c.r[4] == 0x0u) goto L_80002040;\n";
    const std::string held = zprrc::localizeRegisters(loop(signedBefore, leaves, ""));
    for (const char* expected : {
             "    c.cmps(0, s32(c.r[3]), s32(0x3u));\n    c.storeCr(0);\nL_80002000:;\n",
             "    if (c.r[4] == 0x0u) { c.loadCr(0); goto L_80002040; }\n",
             "    ctx.r[31] = c.r[31], ctx.ctr = c.ctr, ctx.call(c.ctr), c.r[4] = ctx.r[4], c.r[9] = ctx.r[9], "
             "c.r[30] = ctx.r[30], c.r[31] = ctx.r[31], c.so = ctx.so;\n",
             "    if (!c.crbit(2)) { c.storeCr(0); c.poll(); goto L_80002000; }\n"})
        EXPECT_NE(held.find(expected), std::string::npos) << expected << "\n" << held;
    EXPECT_EQ(held.find("crKind"), std::string::npos) << held;
    const struct {
        const char* what;
        std::string body;
    } none[] = {
        {"read before the compare", loop(signedBefore, "    c.r[4] = c.crbit(1);\n", "")},
        {"a way past the compare", loop(signedBefore, "    if (c.r[4] == 0x0u) goto L_80002018;\n", "L_80002018:;\n")},
        {"one kind", loop("    c.cmpu(0, c.r[3], 0x3u);\n", leaves, "")},
        {"no call", std::string(signedBefore) +
                        "L_80002000:;\n"
                        "    c.r[31] = c.r[31] + 0x4u;\n"
                        "    c.cmpu(0, c.r[30], c.r[31]);\n"
                        "    if (!c.crbit(2)) { c.poll(); goto L_80002000; }\n"
                        "    c.r[3] = c.crbit(0);\n"
                        "    return;\n"},
    };
    for (const auto& k : none) {
        const std::string text = zprrc::localizeRegisters(k.body);
        EXPECT_EQ(text.find("c.storeCr(0); c.poll()"), std::string::npos) << k.what << "\n" << text;
        EXPECT_EQ(text.find("c.loadCr(0); goto"), std::string::npos) << k.what << "\n" << text;
    }
}

// A function whose compares read so and in which nothing changes so after the entry fixes it
// there (LocalRegs::fixSo); one that moves XER, clears so (mcrxr) or loads it after a call
// does not, nor one without a compare.
TEST(RegisterLocals, SoIsFixedAtTheEntryWhereNothingAfterItChangesIt) {
    const struct {
        const char* body;
        bool fixed;
    } cases[] = {
        {"    c.cmpu(0, c.r[3], 0x10u);\n    if (c.crbit(0)) c.r[3] = 0x0u;\n", true},
        {"    c.rc0(c.r[3]);\n    f_80001000(c);\n    c.r[4] = c.crbit(2);\n", true},
        {"    c.cmps(7, s32(c.r[3]), s32(0x0u));\n    c.setXer(c.r[4]);\n    c.r[5] = c.crbit(28);\n", false},
        {"    c.cmps(7, s32(c.r[3]), s32(0x0u));\n    c.cr[1] = u8(c.so << 3 | c.ov << 2 | c.ca << 1); c.so = c.ov = c.ca = 0;\n",
         false},
        {"    c.cmpu(1, c.r[3], 0x0u);\n    f_80001000(c);\n    c.cmpu(1, c.r[3], 0x0u);\n    c.r[4] = c.crbit(5);\n", false},
        {"    c.r[3] = c.r[4] + c.so;\n    c.r[5] = c.crbit(2);\n", false},
    };
    for (const auto& k : cases) {
        const std::string text = zprrc::localizeRegisters(k.body);
        const std::size_t entry = text.find(";\n", text.find(";\n") + 2) + 2;  // past the entry's loads
        EXPECT_EQ(text.find("c.fixSo();"), k.fixed ? entry + 4 : std::string::npos) << text;
    }
}

// A conditional back edge whose poll writes nothing back polls before the branch, so that the
// loop ends in the branch, and before bdnz's decrement where that comes right before it, also
// in a loop that holds a floating-point register; an unconditional one, one whose poll writes
// back and one of a loop with a call on its way round (the tests above) stay as they are.
TEST(RegisterLocals, PlainPollsOfConditionalBackEdgesComeBeforeTheBranch) {
    const struct {
        const char* backEdge;
        const char* expected;
    } cases[] = {
        {"if (c.ctr != 0) { c.poll(); goto L_80002000; }", "c.poll();\n    c.ctr--;\n    if (c.ctr != 0) goto L_80002000;"},
        {"if (!c.crbit(2)) { c.poll(); goto L_80002000; }", "c.poll();\n    c.ctr--;\n    if (!c.crbit(2)) goto L_80002000;"},
        {"if (c.ctr == 0 && c.crbit(1)) { c.poll(); goto L_80002000; }",
         "c.poll();\n    c.ctr--;\n    if (c.ctr == 0 && c.crbit(1)) goto L_80002000;"},
        {"{ c.poll(); goto L_80002000; }", "{ c.poll(); goto L_80002000; }"},
        // The service reads r13: written back on the way round only.
        {"c.r[13] = c.r[13] + 0x8u;\n    if (c.crbit(0)) { c.poll(); goto L_80002000; }",
         "if (c.crbit(0)) { if (irqPendingNow()) [[unlikely]] ctx.r[13] = c.r[13], service_irq(ctx); goto L_80002000; }"},
        // Not right after the decrement: the poll comes between.
        {"c.f[1] = c.f[1] + c.f[2];\n    if (c.ctr != 0) { c.poll(); goto L_80002000; }",
         "c.ctr--;\n    c.f[1] = c.f[1] + c.f[2];\n    c.poll(); if (c.ctr != 0) goto L_80002000;"},
        {"c.ps1[1] = c.ps1[2];\n    if (c.ctr != 0) { c.poll(); goto L_80002000; }",
         "c.ctr--;\n    c.ps1[1] = c.ps1[2];\n    c.poll(); if (c.ctr != 0) goto L_80002000;"},
    };
    for (const auto& k : cases) {
        const std::string text = zprrc::localizeRegisters(std::string("L_80002000:;\n    c.ctr--;\n    ") + k.backEdge +
                                                          "\n    return;\n");
        EXPECT_NE(text.find(k.expected), std::string::npos) << k.backEdge << "\n" << text;
    }
    // A branch out of an inner loop back to the outer one's head is mostly not taken: its poll
    // stays in it, where it does not run on every inner round; the inner loop's own moves.
    const std::string nested = zprrc::localizeRegisters("L_80002000:;\n"
                                                        "    c.r[3] = c.r[3] + 0x1u;\n"
                                                        "L_80002004:;\n"
                                                        "    c.ctr--;\n"
                                                        "    if (c.crbit(0)) { c.poll(); goto L_80002000; }\n"
                                                        "    if (c.ctr != 0) { c.poll(); goto L_80002004; }\n"
                                                        "    { c.poll(); goto L_80002000; }\n");
    EXPECT_NE(nested.find("    if (c.crbit(0)) { c.poll(); goto L_80002000; }\n"
                          "    c.poll(); if (c.ctr != 0) goto L_80002004;\n"
                          "    { c.poll(); goto L_80002000; }\n"),
              std::string::npos)
        << nested;
}

// A label whose every way in is taken on one condition bit's value states it after it, for the
// compiler to fold what is computed of the field there; any other way in, a way with a poll
// or ways on different bits or values leave the label as it is.
TEST(RegisterLocals, ALabelReachedOnOneBitsValueStatesIt) {
    const struct {
        const char* what;
        const char* before;  // the words before the label, after the compare
        const char* stated;  // the line after the label, or none
    } cases[] = {
        {"a branch taken and one passed on the same value",
         "    if (c.crbit(2)) goto L_80002010;\n    c.r[3] = c.r[3] + 0x1u;\n    if (!c.crbit(2)) goto L_80002020;\n",
         "    if (!c.crbit(2)) __builtin_unreachable();"},
        {"a branch taken on a clear bit, nothing falling through",
         "    if (!c.crbit(0)) goto L_80002010;\n    return;\n", "    if (c.crbit(0)) __builtin_unreachable();"},
        {"a branch passed with a poll on its taken way",
         "    if (c.crbit(2)) goto L_80002010;\n    if (!c.crbit(2)) { c.poll(); goto L_80002020; }\n",
         "    if (!c.crbit(2)) __builtin_unreachable();"},
        {"ways on opposite values",
         "    if (c.crbit(2)) goto L_80002010;\n    if (c.crbit(2)) goto L_80002020;\n", nullptr},
        {"ways on different bits", "    if (c.crbit(2)) goto L_80002010;\n    if (!c.crbit(1)) goto L_80002020;\n",
         nullptr},
        {"the word before falling through", "    if (c.crbit(2)) goto L_80002010;\n    c.r[3] = c.r[3] + 0x1u;\n",
         nullptr},
        {"a goto with a poll", "    if (c.crbit(2)) { c.poll(); goto L_80002010; }\n    return;\n", nullptr},
        {"a goto of its own too",
         "    if (c.crbit(2)) goto L_80002010;\n    if (c.crbit(1)) goto L_80002020;\n    goto L_80002010;\n", nullptr},
    };
    for (const auto& k : cases) {
        const std::string text = zprrc::localizeRegisters(std::string("    c.cmps(0, s32(c.r[3]), s32(0x0u));\n") + k.before +
                                                          "L_80002010:;\n"
                                                          "    c.r[3] = c.r[3] + 0x2u;\n"
                                                          "    return;\n"
                                                          "L_80002020:;\n"
                                                          "    return;\n");
        const std::size_t label = text.find("L_80002010:;\n");
        ASSERT_NE(label, std::string::npos) << k.what << "\n" << text;
        const std::string after = text.substr(label + 13, text.find('\n', label + 13) - label - 13);
        EXPECT_EQ(after, k.stated ? k.stated : "    c.r[3] = c.r[3] + 0x2u;") << k.what << "\n" << text;
    }
    // A body longer than kKnownBitsLines states nothing.
    std::string words;
    for (std::size_t n = 0; n < zprrc::kKnownBitsLines; ++n) words += "    c.r[4] = c.r[4] + 0x1u;\n";
    const std::string text = zprrc::localizeRegisters(words + "    c.cmps(0, s32(c.r[3]), s32(0x0u));\n" +
                                                      cases[0].before + "L_80002010:;\n    return;\nL_80002020:;\n    return;\n");
    EXPECT_EQ(text.find("__builtin_unreachable"), std::string::npos);
}

// A field that a compare in an innermost loop sets is turned into booleans on each way out
// where it is live and where a way from outside the loop joins, so that after the loop it has
// one form; not where nothing joins, where it is not live, nor out of loops that overlap.
TEST(RegisterLocals, CompareFieldsOfALoopAreSpreadWhereWaysOutJoinOthers) {
    const std::string loop = "L_80002008:;\n"
                             "    c.r[5] = rd32((c.r[9] + 0x4u));\n"
                             "    c.cmps(7, s32(c.r[5]), s32(c.r[3]));\n"
                             "    c.cmpu(0, c.r[5], 0x0u);\n"
                             "    if (c.crbit(30)) goto L_80002020;\n"
                             "    c.r[9] = c.r[9] + 0x4u;\n"
                             "    if (c.crbit(28)) { c.poll(); goto L_80002008; }\n";
    const std::string joined = zprrc::localizeRegisters("    if (c.crbit(2)) goto L_8000201C;\n"
                                                        "    if (c.crbit(1)) goto L_80002020;\n" +
                                                        loop +
                                                        "L_8000201C:;\n"
                                                        "    c.r[3] = c.r[3] + 0x1u;\n"
                                                        "L_80002020:;\n"
                                                        "    c.cmpu(0, c.r[3], 0x0u);\n"
                                                        "    return;\n");
    EXPECT_NE(joined.find("    if (c.crbit(30)) { c.spreadCr(7); goto L_80002020; }\n"
                          "    c.r[9] = c.r[9] + 0x4u;\n"
                          "    c.poll(); if (c.crbit(28)) goto L_80002008;\n"
                          "    c.spreadCr(7);\n"
                          "L_8000201C:;\n"),
              std::string::npos)
        << joined;
    EXPECT_EQ(joined.find("c.spreadCr(0)"), std::string::npos) << joined;  // cr0 is set again first
    // No way from outside joins: the field keeps its one form.
    const std::string alone = zprrc::localizeRegisters("    c.r[9] = 0x0u;\n" + loop +
                                                       "    c.r[3] = c.r[3] + 0x1u;\n"
                                                       "L_80002020:;\n"
                                                       "    return;\n");
    EXPECT_EQ(alone.find("spreadCr"), std::string::npos) << alone;
    // Loops that overlap: a way out of one goes round the other.
    const std::string overlapping = zprrc::localizeRegisters("    if (c.crbit(2)) goto L_8000200C;\n"
                                                             "    if (c.crbit(1)) goto L_80002004;\n"
                                                             "L_80002004:;\n"
                                                             "    if (c.crbit(30)) c.r[3] = c.r[3] + 0x1u;\n"
                                                             "L_8000200C:;\n"
                                                             "    c.cmps(7, s32(c.r[3]), s32(c.r[4]));\n"
                                                             "    if (c.crbit(28)) { c.poll(); goto L_80002004; }\n"
                                                             "    c.r[4] = c.r[4] + 0x1u;\n"
                                                             "    if (c.crbit(29)) { c.poll(); goto L_8000200C; }\n"
                                                             "    return;\n");
    EXPECT_EQ(overlapping.find("spreadCr"), std::string::npos) << overlapping;
}

// What a call loads after it, by what follows: a register written whole on every way before
// it is read is not loaded, one written on one way only, in part or chosen at run time is; the runtime services
// that read or write registers are sync points as guest calls are, the others are not.
TEST(RegisterLocals, CallsLoadOnlyWhatMayBeReadBeforeItIsWritten) {
    const struct {
        const char* after;  // the lines after "    f_80001000(c);"
        const char* loads;  // what the call loads
    } cases[] = {
        {"    c.r[3] = 0x1u;\n    c.r[4] = c.r[3] + c.r[5];\n    return;\n", ", c.r[5] = ctx.r[5]"},
        {"    if (c.crbit(2)) c.r[3] = 0x1u;\n    c.r[4] = c.r[3];\n", ", c.r[3] = ctx.r[3], c.loadCr(0)"},
        {"    c.r[3] = (c.rotl(c.r[4], 2) & 0xFu) | (c.r[3] & ~0xFu);\n", ", c.r[3] = ctx.r[3], c.r[4] = ctx.r[4]"},
        {"    c.setCrbit(2, 1);\n", ", c.loadCr(0)"},
        {"    c.cmpu(1, c.r[3], 0x0u);\n    c.cr[0] = c.cr[1];\n", ", c.r[3] = ctx.r[3], c.so = ctx.so"},
        {"    c.r[3] = c.addCarry(c.r[3], 0x1u, 0);\n    c.r[4] = c.addCarry(c.r[4], 0x0u, c.ca);\n",
         ", c.r[3] = ctx.r[3], c.r[4] = ctx.r[4]"},
        // lmw's loop, written out: both registers are written whole.
        {"    { const u32 ea = c.r[1] + 0x8u; for (u32 i = 30; i < 32; i++) c.r[i] = rd32(ea + (i - 30) * 4); }\n",
         ", c.r[1] = ctx.r[1]"},
        {"    for (u32 i = 30; i < 32; i++) c.r[i] = 0x0u;\n", ", c.r[0] = ctx.r[0], c.r[1] = ctx.r[1], c.r[2] = ctx.r[2], "
         "c.r[3] = ctx.r[3], c.r[4] = ctx.r[4], c.r[5] = ctx.r[5], c.r[6] = ctx.r[6], c.r[7] = ctx.r[7], "
         "c.r[8] = ctx.r[8], c.r[9] = ctx.r[9], c.r[10] = ctx.r[10], c.r[11] = ctx.r[11], c.r[12] = ctx.r[12], "
         "c.r[13] = ctx.r[13], c.r[14] = ctx.r[14], c.r[15] = ctx.r[15], c.r[16] = ctx.r[16], "
         "c.r[17] = ctx.r[17], c.r[18] = ctx.r[18], c.r[19] = ctx.r[19], c.r[20] = ctx.r[20], "
         "c.r[21] = ctx.r[21], c.r[22] = ctx.r[22], c.r[23] = ctx.r[23], c.r[24] = ctx.r[24], "
         "c.r[25] = ctx.r[25], c.r[26] = ctx.r[26], c.r[27] = ctx.r[27], c.r[28] = ctx.r[28], "
         "c.r[29] = ctx.r[29], c.r[30] = ctx.r[30], c.r[31] = ctx.r[31]"},
        {"    c.psqLoad(1, c.r[3], false, 0);\n    c.psqStore(1, c.r[4], false, 0);\n",
         ", c.r[3] = ctx.r[3], c.r[4] = ctx.r[4]"},
        {"    c.r[3] = c.mfspr(272);\n    c.mtspr(273, c.r[3]);\n    c.r[4] = c.timebaseLo();\n", ""},
        {"    c.mtmsr(c.r[3]);\n    c.r[4] = c.r[3];\n", ", c.r[3] = ctx.r[3]"},
        {"    c.lr = 0x80002010u;\n    if (c.r[3] == 0) c.trap(0x8000200Cu);\n    return;\n", ", c.r[3] = ctx.r[3]"},
    };
    for (const auto& k : cases) {
        const std::string text = zprrc::localizeRegisters(std::string("    f_80001000(c);\n") + k.after);
        const std::size_t call = text.find("f_80001000(ctx)");
        ASSERT_NE(call, std::string::npos) << text;
        EXPECT_EQ(text.substr(call + 15, text.find(";\n", call) - call - 15), k.loads) << k.after << text;
    }
    // stmw's loop written out, one register a statement.
    EXPECT_EQ(zprrc::localizeRegisters("    { const u32 ea = (c.r[1] + 0x8u); for (u32 i = 30; i < 32; i++) "
                                       "wr32(ea + (i - 30) * 4, c.r[i]); }\n"),
              "    LocalRegs c(ctx, 0x00u);\n"
              "    c.r[1] = ctx.r[1], c.r[30] = ctx.r[30], c.r[31] = ctx.r[31];\n"
              "    { const u32 ea = (c.r[1] + 0x8u); c.wr32(ea, c.r[30]); c.wr32(ea + 0x4u, c.r[31]); }\n"
              "    return;\n");
    // Sync points inside a line: the trap writes back lr and loads what the return writes back.
    EXPECT_EQ(zprrc::localizeRegisters("    c.lr = 0x80002010u;\n"
                                       "    if (c.r[3] == 0) c.trap(0x8000200Cu);\n"
                                       "    c.r[4] = 0x0u;\n"),
              "    LocalRegs c(ctx, 0x00u);\n"
              "    c.r[3] = ctx.r[3];\n"
              "    c.lr = 0x80002010u;\n"
              "    if (c.r[3] == 0) ctx.lr = c.lr, ctx.trap(0x8000200Cu), c.lr = ctx.lr;\n"
              "    c.r[4] = 0x0u;\n"
              "    ctx.r[4] = c.r[4]; ctx.lr = c.lr; return;\n");
}

// A callee that calls nothing keeps the registers the calling convention has every function
// keep, but for those its body writes; one that calls anything keeps none.
TEST(RegisterLocals, CalleesKeepTheSavedRegistersTheyNeverWrite) {
    const zprrc::RegisterUse saved{0xFFFFE006u, 0xFFFFC000u, 0xFFFFC000u, 0x1Cu, 0};
    const struct {
        const char* body;
        zprrc::RegisterUse kept;
    } cases[] = {
        {"    c.r[3] = c.r[3] + c.r[4];\n    c.lr = c.r[0];\n    return;\n", saved},
        {"    c.r[31] = 0x1u;\n    c.cmps(2, s32(c.r[3]), s32(0x0u));\n    c.f[14] = c.f[1];\n    return;\n",
         {0x7FFFE006u, 0xFFFF8000u, 0xFFFFC000u, 0x18u, 0}},
        {"    c.psqLoad(20, c.r[3], false, 0);\n    c.r[1] = c.r[1] + 0x10u;\n",
         {0xFFFFE004u, 0xFFEFC000u, 0xFFEFC000u, 0x1Cu, 0}},
        {"    for (u32 i = 30; i < 32; i++) c.r[i] = 0x0u;\n", {0, 0xFFFFC000u, 0xFFFFC000u, 0x1Cu, 0}},
        // Polls change no register of this context.
        {"L_80002000:;\n    c.r[3] = c.r[3] - 0x1u;\n    if (c.r[3] != 0) { c.poll(); goto L_80002000; }\n", saved},
        {"    c.lr = 0x80002008u;\n    if (c.r[3] == 0) { f_80001000(c); }\n    return;\n", {}},
        {"    c.ctr = c.r[3];\n    c.call(c.ctr); return;\n", {}},
        {"    if (PatchFn pp = g_patchPoints[0]; pp && pp(c)) [[unlikely]] goto P_80002000;\nP_80002000:;\n", {}},
        {"    c.unimplemented(0x80002000u, 0x00000000u);  // op0\n", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(zprrc::keptAcrossCall(k.body), k.kept) << k.body;
}

// What a call's callee keeps stays in the locals: it is not loaded after the call, and a
// kept register read after the call is loaded before it.
TEST(RegisterLocals, CallsLoadNothingTheirCalleeKeeps) {
    const zprrc::KeptByCall keptBy = [](const std::string& callee) {
        return callee == "f_80001000" ? zprrc::RegisterUse{0xFFFFE006u, 0xFFFFC000u, 0xFFFFC000u, 0x1Cu, 0}
                                      : zprrc::RegisterUse{};
    };
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[31] = c.r[3];\n"
                                       "    c.lr = 0x80002008u;\n"
                                       "    f_80001000(c);\n"
                                       "    c.r[3] = c.r[3] + c.r[31] + c.r[30];\n"
                                       "    c.lr = 0x80002010u;\n"
                                       "    f_80001100(c);\n"
                                       "    c.r[3] = c.r[3] + c.r[31];\n",
                                       keptBy),
              "    LocalRegs c(ctx, 0x00u);\n"
              "    c.r[3] = ctx.r[3], c.r[30] = ctx.r[30];\n"
              "    c.r[31] = c.r[3];\n"
              "    c.lr = 0x80002008u;\n"
              "    ctx.r[31] = c.r[31], ctx.lr = c.lr, f_80001000(ctx), c.r[3] = ctx.r[3];\n"
              "    c.r[3] = c.r[3] + c.r[31] + c.r[30];\n"
              "    c.lr = 0x80002010u;\n"
              "    ctx.r[3] = c.r[3], ctx.lr = c.lr, f_80001100(ctx), c.r[3] = ctx.r[3], c.r[31] = ctx.r[31];\n"
              "    c.r[3] = c.r[3] + c.r[31];\n"
              "    ctx.r[3] = c.r[3]; return;\n");
}

// A goto straight after a call goes on with what the call loads: what its label reads is read
// before the call only for the way that does not take it (r4 is written there, so the entry
// loads nothing), and the call loads just what the label reads.
TEST(RegisterLocals, AGotoStraightAfterACallGoesOnWithWhatTheCallLoads) {
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[5] = 0x1u;\n"
                                       "    if (g_fnEntry[1]) [[unlikely]] { f_80001000(c); goto L_80002010; }\n"
                                       "    c.r[4] = c.r[6];\n"
                                       "L_80002010:;\n"
                                       "    c.r[3] = c.r[4] + c.r[5];\n"),
              "    LocalRegs c(ctx, 0x00u);\n"
              "    c.r[6] = ctx.r[6];\n"
              "    c.r[5] = 0x1u;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { ctx.r[5] = c.r[5], f_80001000(ctx), c.r[4] = ctx.r[4], "
              "c.r[5] = ctx.r[5]; goto L_80002010; }\n"
              "    c.r[4] = c.r[6];\n"
              "L_80002010:;\n"
              "    c.r[3] = c.r[4] + c.r[5];\n"
              "    ctx.r[3] = c.r[3]; ctx.r[4] = c.r[4]; ctx.r[5] = c.r[5]; return;\n");
}

// The whole way: a call of a small function that calls nothing keeps r31, a call of one that
// calls on does not.
TEST(RegisterLocals, EmittedCallsKeepWhatSmallLeafCalleesKeep) {
    TestProgram t;
    std::vector<u32> words(0x81, 0);
    words[0] = 0x7FE3FB78;          // mr r3,r31
    words[1] = b(0x100 - 4, true);  // bl 0x80001100
    words[2] = 0x7C63FA14;          // add r3,r3,r31
    words[3] = b(0x200 - 12, true); // bl 0x80001200
    words[4] = 0x7C63FA14;          // add r3,r3,r31
    words[5] = kBlr;
    words[0x40] = 0x38630001;       // 0x80001100: addi r3,r3,1
    words[0x41] = kBlr;
    words[0x80] = b(0x100 - 0x200, false);  // 0x80001200: b 0x80001100
    t.add(codeModule(0, "main.dol", 0x80001000, words));
    t.analyse();
    t.fn(0, 0x80001100, 0x80001108);
    t.fn(0, 0x80001200, 0x80001204);
    zprrc::EmitStats stats;
    const std::string text =
        zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, 0x80001018), stats, -1, 0, true);
    EXPECT_NE(text.find("f_80001100(ctx), c.r[3] = ctx.r[3];\n"), std::string::npos) << text;
    EXPECT_NE(text.find("f_80001200(ctx), c.r[3] = ctx.r[3], c.r[31] = ctx.r[31];\n"), std::string::npos) << text;
}

TEST(RegisterLocals, FunctionHeadWorksOnTheContextAndTheBodyOnTheLocals) {
    TestProgram t;
    std::vector<u32> words(0x44, 0);
    words[0] = 0x7C632214;  // add r3,r3,r4
    words[1] = kBlr;
    t.add(codeModule(0, "main.dol", 0x80001000, words));
    t.analyse();
    zprrc::EmitStats stats;
    EXPECT_EQ(zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, 0x80001008, "OSReport"), stats, 1, 4,
                                  true),
              "// OSReport main.dol 0x80001000-0x80001008\n"
              "void f_80001000(Ctx& ctx) {\n"
              "    if (g_fnEntry[4]) [[unlikely]] return enterFunction(ctx, 0x80001000u, 4u, 1, rt::f_80001000_orig);\n"
              "    f_80001000_orig(ctx);\n"
              "}\n"
              "void f_80001000_orig(Ctx& ctx) {\n"
              "    LocalRegs c(ctx, 0x00u);\n"
              "    c.r[3] = ctx.r[3], c.r[4] = ctx.r[4];\n"
              "    c.r[3] = c.r[3] + c.r[4];\n"
              "    ctx.r[3] = c.r[3]; return;\n"
              "}\n");
}

}  // namespace
