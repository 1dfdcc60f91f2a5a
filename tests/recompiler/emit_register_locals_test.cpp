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
        // A general register chosen at run time may be any.
        {"for (u32 i = 29; i < 32; i++) c.r[i] = rd32(ea + (i - 29) * 4);", ~0u, 0, 0, 0},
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

TEST(RegisterLocals, CallsWriteBackAndAccessorsUseTheLocalBase) {
    EXPECT_EQ(zprrc::localizeRegisters("    c.r[3] = rd32((c.r[1] + 0x8u));\n"
                                       "    wrf64(c.r[3], c.f[1]); c.r[4] = u32(s32(s16(u16(rd16(c.r[3])))));\n"
                                       "    f_80003100(c); if (c.crbit(2)) { m2_01000000(c); return; }\n"
                                       "    if (PatchFn pp = g_patchPoints[0]; pp && pp(c)) [[unlikely]] goto P_1;\n"
                                       "    c.call(c.ctr); xrd32(c.r[3]); c.rd8(0);\n"
                                       "    c.f[2] = c.rs(__builtin_fma(c.f[1], c.f[2], -c.f[3]));\n"),
              "    LocalRegs<IndexList<1, 3, 4>, IndexList<1, 2, 3>, IndexList<>, 0x01u> c(ctx);\n"
              "    c.r[3] = c.rd32((c.r[1] + 0x8u));\n"
              "    c.wrf64(c.r[3], c.f[1]); c.r[4] = u32(s32(s16(u16(c.rd16(c.r[3])))));\n"
              "    f_80003100((ctx.r[3] = c.r[3], ctx.r[4] = c.r[4], c.reload())); if (c.crbit(2)) { "
              "m2_01000000((ctx.r[3] = c.r[3], ctx.r[4] = c.r[4], c.reload())); return; }\n"
              "    if (PatchFn pp = g_patchPoints[0]; pp && pp(c.reload())) [[unlikely]] goto P_1;\n"
              "    c.callThenLoad(c.ctr); xrd32(c.r[3]); c.rd8(0);\n"
              "    c.f[2] = c.rs(fusedMulAdd(c.f[1], c.f[2], -c.f[3]));\n");
}

// A call writes back what may have changed since the last write-back: after a call nothing,
// at a join what either way may have written, at a loop head also what the way back wrote.
TEST(RegisterLocals, CallsWriteBackWhatMayHaveChanged) {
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
              "    LocalRegs<IndexList<3, 4, 5, 6, 7>, IndexList<>, IndexList<>, 0x01u> c(ctx);\n"
              "    c.r[3] = 0x1u;\n"
              "    c.lr = 0x80002008u;\n"
              "    f_80001000((ctx.r[3] = c.r[3], ctx.lr = c.lr, c.reload()));\n"
              "    c.r[4] = c.r[3];\n"
              "    if (c.crbit(2)) goto L_80002018;\n"
              "    c.r[5] = 0x2u;\n"
              "L_80002018:;\n"
              "    f_80001000((ctx.r[4] = c.r[4], ctx.r[5] = c.r[5], c.reload()));\n"
              "    if (c.r[3] == 0) return;\n"
              "L_80002020:;\n"
              "    c.cmpu(0, c.r[6], c.r[3]);\n"
              "    c.ctr--;\n"
              "    (ctx.r[6] = c.r[6], ctx.r[7] = c.r[7], c.storeCr(0), ctx.ctr = c.ctr, c.callThenLoad(c.ctr));\n"
              "    c.r[6] = c.r[6] + 0x1u;\n"
              "    if (c.crbit(0)) { c.poll(); goto L_80002020; }\n"
              "    c.r[7] = 0x0u;\n"
              "    { c.poll(); goto L_80002020; }\n"
              "L_80002040:;\n"
              "    f_80001000(c.reload()); return;\n");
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
              "    ctx.enter(0x80001000u);\n"
              "    if (HleFn h = g_hooks[1]) [[unlikely]] {\n"
              "        h(ctx);\n"
              "        return;\n"
              "    }\n"
              "    f_80001000_orig(ctx);\n"
              "}\n"
              "void f_80001000_orig(Ctx& ctx) {\n"
              "    if (g_fnOverride[4]) [[unlikely]] {\n"
              "        runOverride(ctx, 4u);\n"
              "        return;\n"
              "    }\n"
              "    LocalRegs<IndexList<3, 4>, IndexList<>, IndexList<>, 0x00u> c(ctx);\n"
              "    c.r[3] = c.r[3] + c.r[4];\n"
              "    return;\n"
              "}\n");
}

}  // namespace
