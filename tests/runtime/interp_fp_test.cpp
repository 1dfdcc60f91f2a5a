// Floating point and paired singles in the interpreter: the worked examples, and the
// paired-single results recorded from an independent emulator of the console.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "../common/paired_singles.h"
#include "interp_fixture.h"
#include "runtime/interp/interp.h"

namespace {

using namespace rt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using pstest::aForm;
using pstest::psqForm;
using pstest::xForm;

// Registers hold singles widened to double, so a recorded pattern is reinterpreted and then
// widened: 0x3F800000 becomes 1.0.
double sbits(u32 b) { return static_cast<double>(flt(b)); }
u32 sbitsOf(double v) { return bits32(static_cast<float>(v)); }

struct Fp : interp_fixture::InterpTest {
    // The range covers just this one word, and the returned pc must be the next address, so exec
    // suits only instructions that do not branch.
    void exec(u32 word) { EXPECT_EQ(interpExec(c, 0x80100000, word, {0x80100000, 0x80100004}), 0x80100004u); }
    void pair(u32 r, double s0, double s1) { c.f[r] = s0, c.ps1[r] = s1; }
};

TEST_F(Fp, FctiwAndMffsLeaveTheirPatterns) {
    // Ties round to even (2.5 to 2, 3.5 to 4), while NaN and values below the 32-bit range give
    // 0x80000000. The integer sits in the low word under a fixed high word 0xFFF80000.
    const std::pair<double, u64> cases[] = {
        {2.5, 0xFFF8000000000002ull}, {3.5, 0xFFF8000000000004ull}, {kNaN, 0xFFF8000080000000ull},
        {-2147483649.0, 0xFFF8000080000000ull}, {2147483647.0, 0xFFF800007FFFFFFFull}, {-2.5, 0xFFF80000FFFFFFFEull},
    };
    for (auto [in, pattern] : cases) {
        c.f[3] = in;
        exec(xForm(63, 1, 0, 3, 14));
        EXPECT_EQ(bits64(c.f[1]), pattern) << in;
    }
    // Truncation gives -2, low word FFFFFFFE; rounding to nearest would give -3, FFFFFFFD.
    c.f[3] = -2.7;
    exec(xForm(63, 1, 0, 3, 15));   // fctiwz truncates
    EXPECT_EQ(bits64(c.f[1]), 0xFFF80000FFFFFFFEull);
    c.fpscr = 0;
    // mffs puts the FPSCR in the low word under the same high word, so a zero FPSCR leaves only
    // that.
    exec(xForm(63, 1, 0, 0, 583));
    EXPECT_EQ(bits64(c.f[1]), 0xFFF8000000000000ull);
}

TEST_F(Fp, SingleFormsWriteBothSlotsDoubleFormsSlotZero) {
    c.f[2] = 1.0 / 3, c.f[3] = 0.1, c.f[4] = 3.0;
    // A marker value: it survives in slot 1 only if the instruction leaves that slot alone.
    c.ps1[1] = 77.0;
    exec(aForm(59, 1, 2, 3, 4, 29));   // fmadds
    // The double nearest 1/3 is slightly low, so its exact product with 3 is 1 - 2^-54. Rounding
    // that product first would make it 1 and lose the difference that decides the last digit.
    constexpr double fused = 0x1.1999999999999p+0;   // 1/3 * 3 + 0.1 rounded once (twice: ...9ap+0)
    const double want = Ctx::rs(fused);
    EXPECT_EQ(c.f[1], want);
    EXPECT_EQ(c.ps1[1], want);
    c.ps1[1] = 77.0;
    exec(aForm(63, 1, 2, 3, 4, 29));   // fmadd
    EXPECT_EQ(c.f[1], fused);
    EXPECT_EQ(c.ps1[1], 77.0);
    c.f[3] = 3.0;
    exec(aForm(59, 1, 0, 3, 0, 24));   // fres: exactly 1/3 in single, not an estimate
    EXPECT_EQ(c.f[1], static_cast<double>(1.0f / 3.0f));
}

TEST_F(Fp, PairedSingleExamples) {
    pair(2, 1, 2), pair(3, 3, 4), pair(4, 5, 6);
    // Takes slot 1 of f2 and slot 0 of f3.
    exec(xForm(4, 1, 2, 3, 592));   // ps_merge10
    EXPECT_EQ(c.f[1], 2.0);
    EXPECT_EQ(c.ps1[1], 3.0);
    // Slot 0 is f2's slot 0 plus f3's slot 1, 1 + 4; slot 1 is copied from f4.
    exec(aForm(4, 1, 2, 3, 4, 10));   // ps_sum0
    EXPECT_EQ(c.f[1], 5.0);
    EXPECT_EQ(c.ps1[1], 6.0);
    // Each slot picks f4 when f2's slot is >= 0, otherwise f3. NaN fails the comparison, so slot 1
    // takes 20 from f3.
    pair(2, -0.0, kNaN), pair(3, 10, 20), pair(4, 30, 40);
    exec(aForm(4, 1, 2, 3, 4, 23));   // ps_sel
    EXPECT_EQ(c.f[1], 30.0);   // -0.0 >= 0 holds
    EXPECT_EQ(c.ps1[1], 20.0);
}

TEST_F(Fp, FpscrMoves) {
    c.fpscr = 0x12345678;
    // Fields count from the most significant digit, so field 2 of 0x12345678 is 3. The source
    // register must stay as it was.
    exec(xForm(63, 7 << 2, 2 << 2, 0, 64));   // mcrfs cr7, 2
    EXPECT_EQ(c.cr[7], 0x3u);
    EXPECT_EQ(c.fpscr, 0x12345678u);
    c.f[5] = dbl(0xFFF80000CAFEBABEull);
    exec(0xFC000000 | 0xFF << 17 | 5 << 11 | 711 << 1);   // mtfsf 0xFF, f5
    EXPECT_EQ(c.fpscr, 0xCAFEBABEu);
    // Bit 4 counts from the most significant end, which makes its mask 0x80000000 >> 4 =
    // 0x08000000.
    exec(xForm(63, 4, 0, 0, 70));   // mtfsb0 4
    EXPECT_EQ(c.fpscr, 0xCAFEBABEu & ~0x08000000u);
    exec(xForm(63, 4, 0, 0, 38));   // mtfsb1 4
    EXPECT_EQ(c.fpscr, 0xCAFEBABEu);
    exec(0xFC00010C | 1 << 23 | 0x9 << 12);   // mtfsfi 1, 9
    EXPECT_EQ(c.fpscr >> 24 & 0xF, 0x9u);
    c.fpscr = 0xA0000000;
    c.f[2] = 1, c.f[3] = 2;
    // The record form copies the top four FPSCR bits to cr1. 1 + 2 is exact, so the preset 0xA
    // arrives unchanged.
    exec(aForm(63, 1, 2, 3, 0, 21, true));   // fadd.
    EXPECT_EQ(c.cr[1], 0xAu);
    c.cr[1] = 0;
    // 1 < 2 sets the less-than bit, 8. Had the record bit also copied the FPSCR's top digit, cr1
    // would read 0xA.
    exec(xForm(63, 1 << 2, 2, 3, 0, true));   // fcmpu with Rc: cr1 is the compare's only
    EXPECT_EQ(c.cr[1], 8u);
    EXPECT_EQ(c.fpscr & 0xF000, 0x8000u);
}

TEST_F(Fp, QuantizedUpdateLoadsOneElement) {
    c.gqr[2] = 0;   // float, no scale
    wr32(0x80200010, bits32(2.5f));
    c.r[4] = 0x80200000;
    pair(1, 0, 0);
    // With one element requested, slot 1 is filled with 1.0 instead of being read from memory, and
    // r4 takes the effective address.
    exec(psqForm(57, 1, 4, true, 2, 0x10));   // psq_lu f1, 0x10(r4), 1, 2
    EXPECT_EQ(c.f[1], 2.5);
    EXPECT_EQ(c.ps1[1], 1.0);
    EXPECT_EQ(c.r[4], 0x80200010u);
    // Two floats are stored from 0x80200010 - 8, and without the update form r4 keeps its value.
    exec(psqForm(60, 1, 4, false, 2, -8));   // psq_st f1, -8(r4), 0, 2
    EXPECT_EQ(rd32(0x80200008), bits32(2.5f));
    EXPECT_EQ(rd32(0x8020000C), bits32(1.0f));
    c.r[5] = static_cast<u32>(-8);
    // Now both slots come from memory, from the pair just stored, and r4 moves to 0x80200010 - 8 =
    // 0x80200008.
    exec(4u << 26 | 6 << 21 | 4 << 16 | 5 << 11 | 0 << 10 | 2 << 7 | 38 << 1);   // psq_lux f6, r4, r5, 0, 2
    EXPECT_EQ(c.f[6], 2.5);
    EXPECT_EQ(c.ps1[6], 1.0);
    EXPECT_EQ(c.r[4], 0x80200008u);
}

TEST_F(Fp, PairedSinglesMatchRecordedResults) {
    bool ok = false;
    const std::vector<pstest::ArithmeticRow> rows = pstest::readArithmeticRows(PAIRED_SINGLES_TSV, ok);
    ASSERT_TRUE(ok) << PAIRED_SINGLES_TSV << (rows.empty() ? "" : ": " + rows.back().line);
    for (const pstest::ArithmeticRow& r : rows) {
        // A fresh context keeps one row's FPSCR and register results from reaching the next.
        c = Ctx{};
        pair(2, sbits(r.in[0]), sbits(r.in[1]));
        pair(3, sbits(r.in[2]), sbits(r.in[3]));
        pair(4, sbits(r.in[4]), sbits(r.in[5]));
        exec(pstest::recordedOps().at(r.op));
        // Both result slots are narrowed back to single patterns before comparing, since the
        // recording holds 32-bit values.
        EXPECT_TRUE(pstest::sameSingle(sbitsOf(c.f[1]), r.out[0]) && pstest::sameSingle(sbitsOf(c.ps1[1]), r.out[1]))
            << r.line << " gave " << std::hex << sbitsOf(c.f[1]) << " " << sbitsOf(c.ps1[1]);
    }
    // Guards against a truncated table, which would otherwise pass with few or no rows checked.
    EXPECT_GT(rows.size(), 400u);
}

}  // namespace
