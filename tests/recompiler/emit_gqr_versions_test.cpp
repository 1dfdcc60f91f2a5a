// The copies of a body by its GQRs' types: which bodies get them, and the text of a whole
// function with a quantized loop.
#include <gtest/gtest.h>

#include "emit_fixture.h"
#include "recompiler/emit/gqr_versions.h"

namespace {

using namespace emit_test;

TEST(GqrVersions, OnlyBodiesThatCannotChangeTheirGqrsAreCopied) {
    const struct {
        const char* body;
        u32 gqrs;
    } cases[] = {
        {"c.psqLoad(4, (c.r[3] + 0x0u), false, 0); c.psqStore(5, (c.r[3] + 0x8u), true, 7);", 0x81u},
        {"{ const u32 ea = c.r[3] + c.r[4]; c.psqStore(31, ea, false, 2); c.r[3] = ea; }", 0x04u},
        // The interrupt service runs handlers on their own context: a loop's poll changes nothing.
        {"L_80001000:; c.psqLoad(1, c.r[3], false, 3); { c.poll(); goto L_80001000; }", 0x08u},
        {"c.r[3] = c.r[4]; c.f[1] = c.rdf32(c.r[3]);", 0},
        // A GQR written in the body, or a call of anything that may write one.
        {"c.gqr[2] = c.r[3]; c.psqLoad(4, c.r[3], false, 2);", 0},
        {"c.r[3] = c.gqr[2]; c.psqLoad(4, c.r[3], false, 2);", 0},
        {"c.psqLoad(4, c.r[3], false, 0); f_80003100(c);", 0},
        {"c.psqLoad(4, c.r[3], false, 0); m1_00000010(c); return;", 0},
        {"if (pp(c)) goto P_80001004; c.psqLoad(4, c.r[3], false, 0);", 0},
        {"c.psqLoad(4, c.r[3], false, 0); c.call(c.ctr);", 0},
    };
    for (const auto& k : cases) EXPECT_EQ(zprrc::steadyGqrs(k.body), k.gqrs) << k.body;
}

TEST(GqrVersions, AQuantizedLoopRunsACopyWithoutTypeTestsForPlainFloats) {
    TestProgram t;
    std::vector<u32> words(0x44, 0);
    words[0] = 0xE0830000;  // psq_l f4,0(r3),0,0
    words[1] = 0xF0833004;  // psq_st f4,4(r3),0,3
    words[2] = 0x38630008;  // addi r3,r3,8
    words[3] = 0x4200FFF4;  // bdnz 0x80001000
    words[4] = kBlr;
    t.add(codeModule(0, "main.dol", 0x80001000, words));
    t.analyse();
    zprrc::EmitStats stats;
    const std::string text =
        zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, 0x80001014), stats, -1, 2, true);
    const std::string head = "void f_80001000(Ctx& ctx) {\n"
                             "    if (g_fnEntry[2]) [[unlikely]] {\n"
                             "        if (enterFunction(ctx, 0x80001000u, 2u, -1)) return;\n"
                             "    }\n"
                             "    const auto body = [&](const u32 plainGqrs) ZPRX_INLINE -> void {\n"
                             "        LocalRegs c(ctx, 0x00u, plainGqrs);\n"
                             "        c.r[3] = ctx.r[3], c.ctr = ctx.ctr;\n"
                             "    L_80001000:;\n"
                             "        c.psqLoad(4, (c.r[3] + 0x0u), false, 0);\n"
                             "        c.psqStore(4, (c.r[3] + 0x4u), false, 3);\n";
    const std::string tail = "    };\n"
                             "    if (quantizesPlainFloats(ctx, 0x09u)) return body(0x09u);\n"
                             "    return body(0);\n"
                             "}\n";
    EXPECT_NE(text.find(head), std::string::npos) << text;
    EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
    // Without a quantized access, or without the register-locals stage, the body is one.
    EXPECT_EQ(zprrc::versionedByGqrs("    LocalRegs c(ctx, 0x00u);\n    return;\n", 0),
              "    LocalRegs c(ctx, 0x00u);\n    return;\n");
    const std::string plain =
        zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, 0x80001014), stats, -1, 2, false);
    EXPECT_EQ(plain.find("plainGqrs"), std::string::npos) << plain;
}

}  // namespace
