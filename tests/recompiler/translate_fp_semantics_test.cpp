// The emitted C++ compiled and run: paired-single results recorded from the console's
// behaviour, the worked examples of the floating-point model, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "translate_fp_native.h"

namespace {

using namespace fptest;
using zprrc::u64;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Registers of the fixed operand layout: D = 1, A = 2, B = 3, C = 4.
void setPair(rt::Ctx& c, u32 reg, double s0, double s1) {
    // Slot 0 of a paired single lives in the ordinary register f and slot 1 in ps1, so scalar
    // probes can set c.f alone.
    c.f[reg] = s0;
    c.ps1[reg] = s1;
}

// Each recorded operation is compiled once and then run for every row that names it, with a fresh
// context for each row.
TEST(TranslateFpSemantics, PairedSinglesMatchRecordedResults) {
    NativeCode code;
    std::string error;
    for (const auto& [op, word] : pstest::recordedOps()) ASSERT_TRUE(code.add("ps_" + op, {word}, error)) << error;
    ASSERT_TRUE(code.build(error)) << error;

    bool ok = false;
    // On failure the last row read carries the text of the offending line, which the message below
    // shows if there is one.
    const std::vector<pstest::ArithmeticRow> rows = pstest::readArithmeticRows(ZPRX_PAIRED_SINGLES_TSV, ok);
    ASSERT_TRUE(ok) << ZPRX_PAIRED_SINGLES_TSV << (rows.empty() ? "" : ": " + rows.back().line);
    for (const pstest::ArithmeticRow& r : rows) {
        rt::Ctx c;
        // The rows hold single-precision bit patterns in the order A, B, C, slot 0 before slot 1.
        // Widening them to double is exact, so no rounding enters before the operation under test.
        setPair(c, 2, sbits(r.in[0]), sbits(r.in[1]));
        setPair(c, 3, sbits(r.in[2]), sbits(r.in[3]));
        setPair(c, 4, sbits(r.in[4]), sbits(r.in[5]));
        code.get("ps_" + r.op)(c);
        // Every result is a single-precision value in both slots.
        EXPECT_TRUE(std::isnan(c.f[1]) || sbits(sbitsOf(c.f[1])) == c.f[1]) << r.line;
        // A value that survives the trip to single and back was already a single. NaN is let
        // through first because it never equals itself.
        EXPECT_TRUE(std::isnan(c.ps1[1]) || sbits(sbitsOf(c.ps1[1])) == c.ps1[1]) << r.line;
        // Narrowing to 32 bits would hide excess precision, which is why the round-trip checks
        // come before this comparison with the recorded patterns.
        EXPECT_TRUE(pstest::sameSingle(sbitsOf(c.f[1]), r.out[0]) && pstest::sameSingle(sbitsOf(c.ps1[1]), r.out[1]))
            << r.line << " gave " << std::hex << sbitsOf(c.f[1]) << " " << sbitsOf(c.ps1[1]);
    }
    // Keeps a shortened table from passing unnoticed: the loop above would succeed on an empty
    // one.
    EXPECT_GT(rows.size(), 400u);
}

// One example: the words run in order as a single function, setup fills the registers beforehand,
// and check sees the registers afterwards together with the quantized accesses made on the way.
struct Probe {
    const char* what;
    std::vector<u32> words;
    std::function<void(rt::Ctx&)> setup;
    std::function<void(const rt::Ctx&, const std::vector<PsqCall>&)> check;
};

// All probes go into one shared object, so a whole table costs one build. Functions are named by
// index, as the descriptions in what are not identifiers. A refused word or a failed build ends
// the run before any probe is executed.
void runProbes(const std::vector<Probe>& probes) {
    NativeCode code;
    std::string error;
    for (size_t i = 0; i < probes.size(); ++i)
        ASSERT_TRUE(code.add("probe_" + std::to_string(i), probes[i].words, error)) << error;
    ASSERT_TRUE(code.build(error)) << error;
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(probes[i].what);
        // A new context for each probe keeps registers from leaking between them. Probes that
        // leave the FPSCR unset, such as ps_cmpo1 and mffs, count on it starting at 0.
        rt::Ctx c;
        probes[i].setup(c);
        // The log belongs to the shared object, not to the context, so without this a probe would
        // also see the accesses of those before it and the size checks would fail.
        code.resetPsqCalls();
        code.get("probe_" + std::to_string(i))(c);
        probes[i].check(c, code.psqCalls());
    }
}

using Calls = std::vector<PsqCall>;

// Operands are chosen so that a wrong slot or order shows. ps_sum0 adds A's slot 0 to B's slot 1,
// 1 + 4 = 5, and takes 6 from C. ps_sum1 in place would give 5 + 4 = 9 in slot 1 if slot 0 were
// written before A was read; the right sum is 1 + 4 = 5. ps_madds1 gives 2 * 10 + 1 = 21 and 3 *
// 10 + 1 = 31, where slot 0 of C would bring in 100.
TEST(TranslateFpSemantics, PairedSingleExamples) {
    runProbes({
        {"ps_merge10 of (1, 2) and (3, 4) gives (2, 3)", {xForm(4, 1, 2, 3, 592)},
         [](rt::Ctx& c) { setPair(c, 2, 1, 2), setPair(c, 3, 3, 4); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 2); EXPECT_EQ(c.ps1[1], 3); }},
        {"ps_merge10 in place swaps the slots", {xForm(4, 5, 5, 5, 592)},
         [](rt::Ctx& c) { setPair(c, 5, 1, 2); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[5], 2); EXPECT_EQ(c.ps1[5], 1); }},
        {"ps_sum0 of (1, 2), (3, 4), (5, 6) gives (5, 6)", {aForm(4, 1, 2, 3, 4, 10)},
         [](rt::Ctx& c) { setPair(c, 2, 1, 2), setPair(c, 3, 3, 4), setPair(c, 4, 5, 6); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 5); EXPECT_EQ(c.ps1[1], 6); }},
        {"ps_sum1 in place reads A before writing", {aForm(4, 2, 2, 3, 4, 11)},
         [](rt::Ctx& c) { setPair(c, 2, 1, 2), setPair(c, 3, 3, 4), setPair(c, 4, 5, 6); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[2], 5); EXPECT_EQ(c.ps1[2], 5); }},
        {"ps_sel of A = (-0.0, NaN) takes C for slot 0 and B for slot 1", {aForm(4, 1, 2, 3, 4, 23)},
         [](rt::Ctx& c) { setPair(c, 2, -0.0, kNaN), setPair(c, 3, 10, 20), setPair(c, 4, 30, 40); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 30); EXPECT_EQ(c.ps1[1], 20); }},
        {"ps_sel copies a value that is not a single unrounded", {aForm(4, 1, 2, 3, 4, 23)},
         [](rt::Ctx& c) { setPair(c, 2, 1, -1), setPair(c, 3, 0.1, 0.2), setPair(c, 4, 0.3, 0.4); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 0.3); EXPECT_EQ(c.ps1[1], 0.2); }},
        {"ps_madds1 uses slot 1 of C for both slots", {aForm(4, 1, 2, 3, 4, 15)},
         [](rt::Ctx& c) { setPair(c, 2, 2, 3), setPair(c, 3, 1, 1), setPair(c, 4, 100, 10); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 21); EXPECT_EQ(c.ps1[1], 31); }},
        {"ps_nmsub rounds each slot to single", {aForm(4, 1, 2, 3, 4, 30)},
         [](rt::Ctx& c) { setPair(c, 2, 0.1, 3), setPair(c, 3, 0.2, 1), setPair(c, 4, 1, 1); },
         [](const rt::Ctx& c, const Calls&) {
             // The operation is -(A * C - B). The expected value is fused in double and then
             // narrowed, the same two steps the translation has to take; the plain double would
             // differ from it.
             EXPECT_EQ(c.f[1], static_cast<double>(static_cast<float>(-std::fma(0.1, 1, -0.2))));
             // Slot 1 is exact: -(3 * 1 - 1) = -2.
             EXPECT_EQ(c.ps1[1], -2);
         }},
        {"ps_res of (3, -0.5)", {aForm(4, 1, 0, 3, 0, 24)},
         [](rt::Ctx& c) { setPair(c, 3, 3, -0.5); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(sbitsOf(c.f[1]), 0x3EAAAAABu); EXPECT_EQ(c.ps1[1], -2); }},
        {"ps_cmpo1 compares slot 1 into CR field 6 and FPCC", {xForm(4, 6 << 2, 2, 3, 96)},
         [](rt::Ctx& c) { setPair(c, 2, 9, 1), setPair(c, 3, 0, 2); },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.cr[6], 8); EXPECT_EQ(c.fpscr, 0x8000u); }},
        {"psq_lu with W passes the address and updates A after the access", {psqForm(57, 7, 3, true, 5, 8)},
         [](rt::Ctx& c) { c.r[3] = 0x80001000; },
         [](const rt::Ctx& c, const Calls& calls) {
             // Fatal on purpose, since the lines below index calls[0].
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_FALSE(calls[0].store);
             EXPECT_EQ(calls[0].reg, 7u); EXPECT_EQ(calls[0].ea, 0x80001008u);
             EXPECT_TRUE(calls[0].one); EXPECT_EQ(calls[0].gqr, 5u);
             // The record holds the registers as they stood at the access. The old base here and
             // the new one in the context afterwards together prove that the update follows the
             // load.
             EXPECT_EQ(calls[0].r[3], 0x80001000u);
             EXPECT_EQ(c.r[3], 0x80001008u);
         }},
        {"psq_l with A 3 and d -8 wraps", {psqForm(56, 1, 3, false, 2, static_cast<u32>(-8))},
         [](rt::Ctx& c) { c.r[3] = 4; },
         [](const rt::Ctx& c, const Calls& calls) {
             // The address is computed modulo 2^32: 4 - 8 gives 0xFFFFFFFC.
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].ea, 0xFFFFFFFCu); EXPECT_FALSE(calls[0].one); EXPECT_EQ(calls[0].gqr, 2u);
             // The form without update leaves its base register alone.
             EXPECT_EQ(c.r[3], 4u);
         }},
        {"psq_stu stores, then updates A", {psqForm(61, 2, 1, false, 6, static_cast<u32>(-16))},
         [](rt::Ctx& c) { c.r[1] = 0x80002000; },
         [](const rt::Ctx& c, const Calls& calls) {
             // 0x80002000 - 16 = 0x80001FF0 is both the address stored to and the final r1, while
             // the recorded r1 is still the old value.
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_TRUE(calls[0].store); EXPECT_EQ(calls[0].reg, 2u); EXPECT_EQ(calls[0].ea, 0x80001FF0u);
             EXPECT_EQ(calls[0].gqr, 6u); EXPECT_EQ(calls[0].r[1], 0x80002000u);
             EXPECT_EQ(c.r[1], 0x80001FF0u);
         }},
        {"psq_lx with A 0 ignores r0", {psqxForm(1, 0, 4, false, 3, 6)},
         [](rt::Ctx& c) { c.r[0] = 0x100, c.r[4] = 0x80003000; },
         [](const rt::Ctx&, const Calls& calls) {
             // In the form without update, A = 0 means a literal zero. Had r0 been added, the
             // address would be 0x80003100.
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].ea, 0x80003000u); EXPECT_EQ(calls[0].gqr, 3u);
         }},
        {"psq_stux with A 0 adds r0 and writes the sum to it after the store", {psqxForm(8, 0, 4, true, 1, 39)},
         [](rt::Ctx& c) { c.r[0] = 0x100, c.r[4] = 0x80003000; },
         [](const rt::Ctx& c, const Calls& calls) {
             // With update, A = 0 does name r0, unlike psq_lx above: 0x100 + 0x80003000 =
             // 0x80003100.
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_TRUE(calls[0].store); EXPECT_TRUE(calls[0].one); EXPECT_EQ(calls[0].ea, 0x80003100u);
             EXPECT_EQ(calls[0].r[0], 0x100u); EXPECT_EQ(c.r[0], 0x80003100u);
         }},
    });
}

// Status registers start with nonzero patterns where a probe must show what stays untouched. The
// three-word probe starts from 0x0000F00A: mtfsfi puts 5 in the last field for 0x0000F005, mtfsb1
// sets bit 0 for 0x8000F005, and mtfsb0 clears bit 16 for 0x80007005, bits being counted from the
// most significant. For fcmpu, only the FPCC nibble changes, from 0 to 1, which turns 0xFFFF0FFF
// into 0xFFFF1FFF.
TEST(TranslateFpSemantics, SingleAndDoubleExamples) {
    runProbes({
        {"fmadds writes one rounded value to both slots", {aForm(59, 1, 2, 3, 4, 29)},
         [](rt::Ctx& c) { c.f[2] = 1.0 / 3, c.f[3] = 0.1, c.f[4] = 3; },
         [](const rt::Ctx& c, const Calls&) {
             EXPECT_EQ(c.f[1], static_cast<double>(static_cast<float>(std::fma(1.0 / 3, 3, 0.1))));
             // Single forms write slot 1 as well. Comparing bits rather than values also catches a
             // difference in the sign of zero or in a NaN.
             EXPECT_EQ(bitsOf(c.ps1[1]), bitsOf(c.f[1]));
         }},
        {"fmadd leaves slot 1 and does not round", {aForm(63, 1, 2, 3, 4, 29)},
         [](rt::Ctx& c) { c.f[2] = 1.0 / 3, c.f[3] = 0.1, c.f[4] = 3, c.ps1[1] = 7; },
         [](const rt::Ctx& c, const Calls&) {
             // A double form must not touch slot 1, so the 7 put there by the setup has to
             // survive.
             EXPECT_EQ(c.f[1], std::fma(1.0 / 3, 3, 0.1)); EXPECT_EQ(c.ps1[1], 7);
         }},
        {"fres of 3.0 is the single nearest one third in both slots", {aForm(59, 1, 0, 3, 0, 24)},
         [](rt::Ctx& c) { c.f[3] = 3; },
         [](const rt::Ctx& c, const Calls&) {
             // The pattern and the decimal value are the same single, checked once narrowed and
             // once as the double kept in the register.
             EXPECT_EQ(sbitsOf(c.f[1]), 0x3EAAAAABu); EXPECT_EQ(c.f[1], 0.3333333432674408);
             EXPECT_EQ(bitsOf(c.ps1[1]), bitsOf(c.f[1]));
         }},
        {"fnmadds flips the sign of a NaN fused result", {aForm(59, 1, 2, 3, 4, 31)},
         [](rt::Ctx& c) { c.f[2] = kInf, c.f[3] = 1, c.f[4] = 0; },
         [](const rt::Ctx& c, const Calls&) {
             // Infinity times zero is invalid and yields a NaN whose sign depends on the host.
             // Without volatile the compiler could fold the expression and pick another sign than
             // the running code gets.
             const volatile double inf = kInf, zero = 0;  // evaluated at run time, as the host does it
             const double fused = std::fma(inf, zero, 1.0);
             ASSERT_TRUE(std::isnan(fused));
             // The negation applies to NaN results too, so the sign must be the opposite of the
             // one the host produced.
             EXPECT_TRUE(std::isnan(c.f[1])); EXPECT_NE(std::signbit(c.f[1]), std::signbit(fused));
             EXPECT_EQ(bitsOf(c.ps1[1]), bitsOf(c.f[1]));
         }},
        {"fdivs by zero leaves an infinity and no status", {aForm(59, 1, 2, 3, 0, 18)},
         [](rt::Ctx& c) { c.f[2] = -2, c.f[3] = 0, c.fpscr = 0x00000F00, c.cr[1] = 3; },
         [](const rt::Ctx& c, const Calls&) {
             // The sign comes from the dividend, as -2 / +0 is minus infinity.
             EXPECT_EQ(c.f[1], -kInf); EXPECT_EQ(c.ps1[1], -kInf);
             // The seeded FPSCR and CR1 must come back unchanged: the translation records no
             // divide-by-zero status.
             EXPECT_EQ(c.fpscr, 0x00000F00u); EXPECT_EQ(c.cr[1], 3);
         }},
        {"fsqrts of a negative value leaves a NaN in both slots", {aForm(59, 1, 0, 3, 0, 22)},
         [](rt::Ctx& c) { c.f[3] = -4; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_TRUE(std::isnan(c.f[1]) && std::isnan(c.ps1[1])); }},
        {"frsp above the single range gives infinity in both slots", {xForm(63, 1, 0, 3, 12), xForm(63, 2, 0, 4, 12)},
         [](rt::Ctx& c) { c.f[3] = 1e39, c.f[4] = -1e300; },
         [](const rt::Ctx& c, const Calls&) {
             // The largest finite single is about 3.4e38, so both 1e39 and -1e300 overflow when
             // narrowed, each keeping its sign.
             EXPECT_EQ(c.f[1], kInf); EXPECT_EQ(c.ps1[1], kInf);
             EXPECT_EQ(c.f[2], -kInf); EXPECT_EQ(c.ps1[2], -kInf);
         }},
        {"fctiw rounds to even, fctiwz truncates, NaN saturates",
         {xForm(63, 1, 0, 5, 14), xForm(63, 2, 0, 6, 14), xForm(63, 3, 0, 7, 15), xForm(63, 4, 0, 8, 14)},
         [](rt::Ctx& c) { c.f[5] = 2.5, c.f[6] = 3.5, c.f[7] = -2.7, c.f[8] = kNaN, c.fpscr = 3; },
         [](const rt::Ctx& c, const Calls&) {
             // The integer is in the low word, under a fixed high word of 0xFFF80000. Ties go to
             // the even neighbour, 2.5 to 2 and 3.5 to 4. The setup's FPSCR of 3 selects rounding
             // toward minus infinity, which would make 3.5 into 3, so the 4 also shows that the
             // rounding mode is not consulted.
             EXPECT_EQ(bitsOf(c.f[1]), 0xFFF8000000000002ull); EXPECT_EQ(bitsOf(c.f[2]), 0xFFF8000000000004ull);
             // Truncating -2.7 gives -2, or 0xFFFFFFFE, where rounding would give -3. NaN becomes
             // the most negative integer, 0x80000000.
             EXPECT_EQ(bitsOf(c.f[3]), 0xFFF80000FFFFFFFEull); EXPECT_EQ(bitsOf(c.f[4]), 0xFFF8000080000000ull);
         }},
        {"mffs with FPSCR 0", {xForm(63, 1, 0, 0, 583)}, [](rt::Ctx& c) { c.f[1] = 5; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(bitsOf(c.f[1]), 0xFFF8000000000000ull); }},
        {"mcrfs copies a field and clears nothing", {xForm(63, 3 << 2, 1 << 2, 0, 64)},
         [](rt::Ctx& c) { c.fpscr = 0x9ABCDEF1; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.cr[3], 0xA); EXPECT_EQ(c.fpscr, 0x9ABCDEF1u); }},
        {"mtfsf FM 0xFF replaces the whole FPSCR", {63u << 26 | 0xFFu << 17 | 3 << 11 | 711 << 1},
         [](rt::Ctx& c) { c.f[3] = dbits(0x123456789ABCDEF0ull), c.fpscr = 0x0F0F0F0F; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.fpscr, 0x9ABCDEF0u); }},
        {"mtfsf FM 0 changes nothing", {63u << 26 | 3 << 11 | 711 << 1},
         [](rt::Ctx& c) { c.f[3] = dbits(0xFFFFFFFFFFFFFFFFull), c.fpscr = 0x12345678; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.fpscr, 0x12345678u); }},
        {"mtfsfi, mtfsb1 and mtfsb0 write only their bits",
         {xForm(63, 7 << 2, 0, 5 << 1, 134), xForm(63, 0, 0, 0, 38), xForm(63, 16, 0, 0, 70)},
         [](rt::Ctx& c) { c.fpscr = 0x0000F00A; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.fpscr, 0x80007005u); }},
        {"fadd with Rc copies the top nibble of the FPSCR into CR1", {aForm(63, 1, 2, 3, 0, 21, true)},
         [](rt::Ctx& c) { c.f[2] = 1, c.f[3] = 2, c.fpscr = 0xA0000000; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 3); EXPECT_EQ(c.cr[1], 0xA); }},
        {"fcmpu with a NaN is unordered in the CR field and FPCC", {xForm(63, 5 << 2, 2, 3, 0)},
         [](rt::Ctx& c) { c.f[2] = kNaN, c.f[3] = 1, c.fpscr = 0xFFFF0FFF; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.cr[5], 1); EXPECT_EQ(c.fpscr, 0xFFFF1FFFu); }},
        {"fsel takes C for -0.0 and B for NaN", {aForm(63, 1, 2, 3, 4, 23), aForm(63, 5, 6, 3, 4, 23)},
         [](rt::Ctx& c) { c.f[2] = -0.0, c.f[6] = kNaN, c.f[3] = 10, c.f[4] = 20; },
         [](const rt::Ctx& c, const Calls&) { EXPECT_EQ(c.f[1], 20); EXPECT_EQ(c.f[5], 10); }},
        {"fneg, fabs and fnabs change only the sign bit of a NaN",
         {xForm(63, 1, 0, 3, 40), xForm(63, 2, 0, 3, 264), xForm(63, 4, 0, 3, 136)},
         [](rt::Ctx& c) { c.f[3] = dbits(0xFFF4000000000123ull); },
         [](const rt::Ctx& c, const Calls&) {
             // The input is a signaling NaN, its quiet bit clear. Host arithmetic would set that
             // bit, so the unchanged 0x7FF4 and payload 0x123 show that only the sign was edited.
             EXPECT_EQ(bitsOf(c.f[1]), 0x7FF4000000000123ull); EXPECT_EQ(bitsOf(c.f[2]), 0x7FF4000000000123ull);
             // fnabs forces the sign bit on; it was already set, so the input comes back as it
             // was.
             EXPECT_EQ(bitsOf(c.f[4]), 0xFFF4000000000123ull);
         }},
    });
}

}  // namespace
