// Integer, system, load and store instructions of the interpreter at their edge cases.

#include <cstdio>

#include "common/stdout_to_stderr.h"
#include "interp_fixture.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace {

using namespace rt;
using namespace interp_fixture;

std::string hex(const char* fmt, u32 v) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

struct Insns : InterpTest {
    void run(const std::string& name) {
        u32 addr, body, end;
        ASSERT_TRUE(slotFunction(slot(name), addr, body, end));
        interpretFunction(c, addr, body, end);
    }
    // One word executed alone at an address of its own.
    u32 exec(u32 word, u32 pc = 0x80100000) { return interpExec(c, pc, word, {pc, pc + 4}); }
};

TEST_F(Insns, AddWithOeIsRefusedNamingTheWordAndTheAddress) {
    const u32 at = sym("add_oe");
    c.lr = 0x80001234;
    EXPECT_EXIT((stdoutToStderr(), run("add_oe")), ::testing::ExitedWithCode(1),
                hex("FATAL: unimplemented instruction 7C642E14 at %08X \\(lr=80001234\\)", at));
}

TEST_F(Insns, WordsOutsideTheSetAreRefused) {
    // opcode 0, tdi (2), ld (58), op31 xo1, op19 xo1, op59 xo0, op63 xo1, op4 xo2
    for (u32 word : {0x00000000u, 0x08000000u, 0xE8000000u, 0x7C000002u, 0x4C000002u, 0xEC000000u, 0xFC000002u,
                     0x10000004u}) {
        EXPECT_EXIT((stdoutToStderr(), exec(word)), ::testing::ExitedWithCode(1),
                    hex("unimplemented instruction %08X at 80100000", word));
    }
}

TEST_F(Insns, StwcxAlwaysSucceedsWithSo) {
    for (u32 so : {0u, 1u}) {
        c.so = so;
        c.r[3] = 0x80200000;
        c.r[4] = 0xCAFEF00D;
        wr32(0x80200000, 0x11111111);
        run("store_cond");
        EXPECT_EQ(c.r[6], 0x11111111u);   // lwarx is a plain load
        EXPECT_EQ(rd32(0x80200000), 0xCAFEF00Du);
        EXPECT_EQ(c.cr[0], 2u | so);
    }
}

TEST_F(Insns, UpdateForms) {
    wr32(0x80200004, 0x89ABCDEF);
    c.r[3] = 0x80200000;
    c.r[1] = 0x80300000;
    run("update_forms");
    EXPECT_EQ(c.r[3], 0x89ABCDEFu);             // the loaded word wins over the update
    EXPECT_EQ(c.r[1], 0x80300000u - 16);
    EXPECT_EQ(rd32(0x80300000 - 16), 0x80300000u);   // the old r1 was stored
}

TEST_F(Insns, LswiWithNbZeroMovesThirtyTwoBytes) {
    for (u32 i = 0; i < 40; ++i) wr8(0x80200000 + i, i + 1);
    c.r[3] = 0x80200000;
    c.r[4] = 0x80210000;
    c.r[13] = 0x77777777;
    run("string_moves");
    EXPECT_EQ(c.r[5], 0x01020304u);
    EXPECT_EQ(c.r[12], 0x1D1E1F20u);
    EXPECT_EQ(c.r[13], 0x77777777u);   // the 33rd byte is not loaded
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(rd8(0x80210000 + i), i + 1);
    EXPECT_EQ(rd8(0x80210000 + 32), 0u);
}

TEST_F(Insns, LoadsAndStoresTakeTheElementRules) {
    struct Case {
        const char* name;
        u32 word;     // with r3 = 0x80200000 as base, r4 = 8 as index
        u32 expectReg;   // r5 after the word, for loads
    };
    wr32(0x80200008, 0x8001FF7F);
    const Case loads[] = {
        {"lwz", 0x80A30008, 0x8001FF7F},  {"lhz", 0xA0A30008, 0x8001},    {"lha", 0xA8A30008, 0xFFFF8001},
        {"lbz", 0x88A3000B, 0x7F},        {"lwbrx", 0x7CA3242C, 0x7FFF0180}, {"lhbrx", 0x7CA3262C, 0x0180},
        {"lhax", 0x7CA322AE, 0xFFFF8001}, {"lwzx", 0x7CA3202E, 0x8001FF7F},
    };
    for (const Case& k : loads) {
        c.r[3] = 0x80200000;
        c.r[4] = 8;
        exec(k.word);
        EXPECT_EQ(c.r[5], k.expectReg) << k.name;
    }
    // r0 as base reads 0 in the plain forms.
    c.r[0] = 0x1000;
    exec(0x80A00000 | 0x0008 | 0 << 16);   // lwz r5, 8(0)
    EXPECT_EQ(c.r[5], rd32(8));
    // stfiwx stores the low word of the pattern; stfs rounds to single; lfs fills both slots.
    c.r[3] = 0x80200000, c.r[4] = 0x10;
    c.f[1] = dbl(0x123456789ABCDEF0ull);
    exec(0x7C2327AE);   // stfiwx f1, r3, r4
    EXPECT_EQ(rd32(0x80200010), 0x9ABCDEF0u);
    c.f[1] = 1.0 / 3;
    exec(0xD0230000);   // stfs f1, 0(r3)
    EXPECT_EQ(rd32(0x80200000), bits32(1.0f / 3));
    c.ps1[2] = 5.0;
    exec(0xC0430000);   // lfs f2, 0(r3)
    EXPECT_EQ(c.f[2], static_cast<double>(1.0f / 3));
    EXPECT_EQ(c.ps1[2], c.f[2]);
    c.ps1[2] = 5.0;
    exec(0xC8430000);   // lfd f2, 0(r3): slot 0 only
    EXPECT_EQ(c.ps1[2], 5.0);
}

TEST_F(Insns, SpecialRegistersAndCrMoves) {
    c.r[5] = 0xE000007F;
    exec(0x7CA103A6);   // mtxer r5
    EXPECT_EQ(c.so + c.ov + c.ca, 3u);
    exec(0x7CC102A6);   // mfxer r6
    EXPECT_EQ(c.r[6], 0xE000007Fu);
    exec(0x7F800400);   // mcrxr cr7
    EXPECT_EQ(c.cr[7], 0xEu);
    EXPECT_EQ(c.so + c.ov + c.ca, 0u);
    c.r[5] = 0x3F800000;
    exec(0x7CB0E3A6);   // mtspr GQR0 (912), r5
    EXPECT_EQ(c.gqr[0], 0x3F800000u);
    exec(0x7CF0E2A6);   // mfspr r7, GQR0
    EXPECT_EQ(c.r[7], 0x3F800000u);
    exec(0x7CB603A6);   // mtspr DEC (22): through Ctx::mtspr
    EXPECT_EQ(c.spr[22], 0x3F800000u);
    c.r[5] = 0x12345678;
    exec(0x7CA8F120);   // mtcrf 0x8F, r5
    EXPECT_EQ(c.getCr(), 0x10005678u);
    exec(0x7D000026);   // mfcr r8
    EXPECT_EQ(c.r[8], 0x10005678u);
}

}  // namespace
