// The copies of a body by its GQRs' types: which bodies get them, and the text of a whole
// function with a quantized loop.
#include <gtest/gtest.h>

#include "emit_fixture.h"
#include "recompiler/emit/gqr_versions.h"

namespace {

using namespace emit_test;

// The result is a mask with bit n set for GQR n, taken from the last argument of each psqLoad and
// psqStore: GQRs 0 and 7 give 0x01 | 0x80 = 0x81. Zero means the body is not copied. A body that
// names c.gqr itself, even just to read it, yields zero, but a call or a patch point does not rule
// a body out, since versionedByGqrs adds new tests for those.
TEST(GqrVersions, OnlyBodiesThatWriteNoGqrAreCopied) {
    const struct {
        const char* body;
        u32 gqrs;
    } cases[] = {
        {"c.psqLoad(4, (c.r[3] + 0x0u), false, 0); c.psqStore(5, (c.r[3] + 0x8u), true, 7);", 0x81u},
        {"{ const u32 ea = c.r[3] + c.r[4]; c.psqStore(31, ea, false, 2); c.r[3] = ea; }", 0x04u},
        {"L_80001000:; c.psqLoad(1, c.r[3], false, 3); { c.poll(); goto L_80001000; }", 0x08u},
        // Calls may change the GQRs: the plain copy tests them again after each.
        {"c.psqLoad(4, c.r[3], false, 0); f_80003100(c);", 0x01u},
        {"if (pp(c)) goto P_80001004; c.psqLoad(4, c.r[3], false, 6);", 0x40u},
        {"c.r[3] = c.r[4]; c.f[1] = c.rdf32(c.r[3]);", 0},
        // A GQR read or written in the body itself.
        {"c.gqr[2] = c.r[3]; c.psqLoad(4, c.r[3], false, 2);", 0},
        {"c.r[3] = c.gqr[2]; c.psqLoad(4, c.r[3], false, 2);", 0},
    };
    for (const auto& k : cases) EXPECT_EQ(zprrc::quantizedGqrs(k.body), k.gqrs) << k.body;
}

// After a call the plain copy goes on in the tested copy at the same place when the GQRs no
// longer quantize plain floats: after the line, or at the jump that ends a guest call's slow way.
TEST(GqrVersions, ThePlainCopyLeavesForTheTestedOneWhereACallChangedTheGqrs) {
    // Both accesses use GQR 2, so the mask is 1 << 2 = 0x04. Between them stand the different ways
    // out of the guest code: a direct call, an entry flag's slow way that ends in a goto, a call
    // that returns r3 by value, a patch test and an indirect call.
    const std::string localized =
        "    LocalRegs c(ctx, 0x00u);\n"
        "    c.r[3] = ctx.r[3];\n"
        "L_80001000:;\n"
        "    c.psqLoad(1, (c.r[3] + 0x0u), false, 2);\n"
        "    ctx.r[3] = c.r[3], f_80002000(ctx), c.r[3] = ctx.r[3];\n"
        "    if (g_fnEntry[4]) [[unlikely]] { ctx.r[3] = c.r[3], f_80003000(ctx), c.r[3] = ctx.r[3]; goto L_80001000; }\n"
        "    c.r[3] = f_80004000_in(ctx, c.r[3]).r3;\n"
        "    if (pp(ctx)) goto P_80001010;\n"
        "    ctx.call(c.ctr);\n"
        "    c.psqStore(1, (c.r[3] + 0x8u), true, 2);\n"
        "    { c.poll(); goto L_80001000; }\n"
        "    P_80001010:;\n"
        "    return;\n";
    const std::string test = "quantizesPlainFloats(ctx, 0x04u)";
    // C++ forbids a goto past an initialized declaration, so LocalRegs stands once, ahead of the
    // first test. Labels must be unique within a function, hence the _plain suffix in the first
    // copy. Each numbered gqrs_tested label follows the matching call in the tested copy, so a
    // switch neither repeats the call nor reloads c.r[3], which both copies share. The slow way
    // that ends in a goto needs no numbered label: it tests and picks L_80001000 or
    // L_80001000_plain. The polling back edge carries no test.
    const std::string expected =
        "    LocalRegs c(ctx, 0x00u);\n"
        "    if (!" + test + ") goto gqrs_tested;\n"
        "    c.r[3] = ctx.r[3];\n"
        "L_80001000_plain:;\n"
        "    c.psqLoadPlain(1, (c.r[3] + 0x0u), false, 2);\n"
        "    ctx.r[3] = c.r[3], f_80002000(ctx), c.r[3] = ctx.r[3];\n"
        "    if (!" + test + ") [[unlikely]] goto gqrs_tested_1;\n"
        "    if (g_fnEntry[4]) [[unlikely]] { ctx.r[3] = c.r[3], f_80003000(ctx), c.r[3] = ctx.r[3]; { if (!" + test +
        ") [[unlikely]] goto L_80001000; goto L_80001000_plain; } }\n"
        "    c.r[3] = f_80004000_in(ctx, c.r[3]).r3;\n"
        "    if (!" + test + ") [[unlikely]] goto gqrs_tested_2;\n"
        "    if (pp(ctx)) { if (!" + test + ") [[unlikely]] goto P_80001010; goto P_80001010_plain; }\n"
        "    if (!" + test + ") [[unlikely]] goto gqrs_tested_3;\n"
        "    ctx.call(c.ctr);\n"
        "    if (!" + test + ") [[unlikely]] goto gqrs_tested_4;\n"
        "    c.psqStorePlain(1, (c.r[3] + 0x8u), true, 2);\n"
        "    { c.poll(); goto L_80001000_plain; }\n"
        "    P_80001010_plain:;\n"
        "    return;\n"
        "gqrs_tested:;\n"
        "    c.r[3] = ctx.r[3];\n"
        "L_80001000:;\n"
        "    c.psqLoad(1, (c.r[3] + 0x0u), false, 2);\n"
        "    ctx.r[3] = c.r[3], f_80002000(ctx), c.r[3] = ctx.r[3];\n"
        "gqrs_tested_1:;\n"
        "    if (g_fnEntry[4]) [[unlikely]] { ctx.r[3] = c.r[3], f_80003000(ctx), c.r[3] = ctx.r[3]; goto L_80001000; }\n"
        "    c.r[3] = f_80004000_in(ctx, c.r[3]).r3;\n"
        "gqrs_tested_2:;\n"
        "    if (pp(ctx)) goto P_80001010;\n"
        "gqrs_tested_3:;\n"
        "    ctx.call(c.ctr);\n"
        "gqrs_tested_4:;\n"
        "    c.psqStore(1, (c.r[3] + 0x8u), true, 2);\n"
        "    { c.poll(); goto L_80001000; }\n"
        "    P_80001010:;\n"
        "    return;\n";
    EXPECT_EQ(zprrc::versionedByGqrs(localized, 0x04u), expected);
}

TEST(GqrVersions, AQuantizedLoopRunsACopyWithoutTypeTestsForPlainFloats) {
    TestProgram t;
    std::vector<u32> words(0x44, 0);
    // The GQR is the last operand, 0 in this load and 3 in the store after it, which gives the
    // mask 1 << 0 | 1 << 3 = 0x09.
    words[0] = 0xE0830000;  // psq_l f4,0(r3),0,0
    words[1] = 0xF0833004;  // psq_st f4,4(r3),0,3
    words[2] = 0x38630008;  // addi r3,r3,8
    // At 0x8000100C the offset 0xFFF4 is -12, which leads back to 0x80001000 and closes the loop.
    words[3] = 0x4200FFF4;  // bdnz 0x80001000
    words[4] = kBlr;
    t.add(codeModule(0, "main.dol", 0x80001000, words));
    t.analyse();
    zprrc::EmitStats stats;
    const std::string text =
        zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, 0x80001014), stats, -1, 2, true);
    // The loop holds no call or patch point, so the one test at the top serves all its passes.
    // Each copy ends in its own write-back and return, which keeps the plain one from running on
    // into gqrs_tested.
    const std::string expected = "void f_80001000(Ctx& ctx) {\n"
                                 "    if (g_fnEntry[2]) [[unlikely]] {\n"
                                 "        if (enterFunction(ctx, 0x80001000u, 2u, -1)) return;\n"
                                 "    }\n"
                                 "    LocalRegs c(ctx, 0x00u);\n"
                                 "    if (!quantizesPlainFloats(ctx, 0x09u)) goto gqrs_tested;\n"
                                 "    c.r[3] = ctx.r[3], c.ctr = ctx.ctr;\n"
                                 "L_80001000_plain:;\n"
                                 "    c.psqLoadPlain(4, (c.r[3] + 0x0u), false, 0);\n"
                                 "    c.psqStorePlain(4, (c.r[3] + 0x4u), false, 3);\n"
                                 "    c.r[3] = c.r[3] + 0x8u;\n"
                                 "    c.poll();\n"
                                 "    c.ctr--;\n"
                                 "    if (c.ctr != 0) goto L_80001000_plain;\n"
                                 "    ctx.r[3] = c.r[3]; ctx.f[4] = c.f[4]; ctx.ps1[4] = c.ps1[4]; ctx.ctr = c.ctr; return;\n"
                                 "gqrs_tested:;\n"
                                 "    c.r[3] = ctx.r[3], c.ctr = ctx.ctr;\n"
                                 "L_80001000:;\n"
                                 "    c.psqLoad(4, (c.r[3] + 0x0u), false, 0);\n"
                                 "    c.psqStore(4, (c.r[3] + 0x4u), false, 3);\n"
                                 "    c.r[3] = c.r[3] + 0x8u;\n"
                                 "    c.poll();\n"
                                 "    c.ctr--;\n"
                                 "    if (c.ctr != 0) goto L_80001000;\n"
                                 "    ctx.r[3] = c.r[3]; ctx.f[4] = c.f[4]; ctx.ps1[4] = c.ps1[4]; ctx.ctr = c.ctr; return;\n"
                                 "}\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // Without a quantized access, with a last line that may run on, or without the
    // register-locals stage, the body is one.
    EXPECT_EQ(zprrc::versionedByGqrs("    LocalRegs c(ctx, 0x00u);\n    return;\n", 0),
              "    LocalRegs c(ctx, 0x00u);\n    return;\n");
    // The final if can fail, and control would then run from the end of a plain copy into the
    // tested copy behind it and do the words twice. Such text comes back unchanged.
    const std::string runsOn = "    LocalRegs c(ctx, 0x00u);\n    c.psqLoad(1, c.r[3], false, 0);\n    if (c.r[3]) return;\n";
    EXPECT_EQ(zprrc::versionedByGqrs(runsOn, 0x01u), runsOn);
    // With the last argument false there are no register locals, and the same loop stays one body.
    const std::string plain =
        zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, 0x80001014), stats, -1, 2, false);
    EXPECT_EQ(plain.find("gqrs_tested"), std::string::npos) << plain;
}

// The plain copy loads a pair as one vector where only fused multiply-adds and copies into the
// context read the register, and in no text with operations in single precision.
TEST(GqrVersions, APairThatOnlyFusedFormsReadLoadsAsOneVector) {
    // Reads pair 4 only as an operand of fused multiply-adds, both times through c.f[4], and
    // writes pair 5. Each case adds its own line of reads after this one.
    const std::string fused = "{ const double t0 = c.rs(fusedMulAdd(c.f[1], c.f[4], c.f[3])), "
                              "t1 = c.rs(fusedMulAdd(c.ps1[1], c.f[4], c.ps1[3])); c.f[5] = t0; c.ps1[5] = t1; }";
    // A read of register 4 outside a fused form makes the load fall back to psqLoadPlain, except
    // for copying both halves to their own places in the context; ctx.f[6] = c.f[4] goes to
    // another register and does not qualify. Storing register 5 leaves the loaded pair alone, so
    // the vector stays. In the last case mulSingle works on registers 1 and 3, yet its presence in
    // the text is enough for the fallback.
    const struct {
        const char* reads;
        bool vector;
    } cases[] = {
        {"", true},
        {"ctx.f[4] = c.f[4]; ctx.ps1[4] = c.ps1[4];", true},
        {"c.psqStore(4, c.r[3], false, 0);", false},
        {"c.psqStore(5, c.r[3], false, 0);", true},
        {"f_80001000_in(ctx, c.f[4]).into(c);", false},
        {"c.wrf32(c.r[3], c.ps1[4]);", false},
        {"c.fcmp(0, c.f[4], c.f[3]);", false},
        {"{ const double t0 = c.f[4], t1 = c.ps1[4]; c.f[6] = t0; c.ps1[6] = t1; }", false},
        {"ctx.f[6] = c.f[4];", false},
        {"return {c.f[4]};", false},
        // Beside an operation in single precision on other registers.
        {"{ const double t = c.mulSingle(c.f[1], c.f[3]); c.f[6] = t; c.ps1[6] = t; }", false},
    };
    for (const auto& k : cases) {
        const std::string localized = "    LocalRegs c(ctx, 0x00u);\n    c.psqLoad(4, c.r[3], false, 0);\n    " + fused +
                                      "\n    " + k.reads + "\n    return;\n";
        const std::string text = zprrc::versionedByGqrs(localized, 0x01u);
        // The opening parenthesis belongs to both strings, so the name psqLoadPlain cannot match
        // inside psqLoadPlainVector and the search tells the two apart.
        const std::string load = k.vector ? "c.psqLoadPlainVector(4, c.r[3], false, 0);" : "c.psqLoadPlain(4, c.r[3], false, 0);";
        EXPECT_NE(text.find(load), std::string::npos) << text;
        // The tested copy keeps its accesses.
        EXPECT_NE(text.find("gqrs_tested:;\n    c.psqLoad(4, c.r[3], false, 0);"), std::string::npos) << text;
    }
}

}  // namespace
