// Golden texts of the floating-point translators: one table per instruction family.
#include <gtest/gtest.h>

#include "translate_fp_support.h"

namespace {

using namespace fptest;

// Compares the exact C++ text that the translators of opcodes 59, 63 and 4, and of the quantized
// loads and stores, append for single instruction words. Each test fills a table of rows, and
// expectTable runs one translator on each word through translate, which builds a new emitter per
// call, then compares the lines and the refusal. The helpers stored, single, plain and rounded
// build the longer expected blocks, so the shape of a block is written once. The generated text is
// never compiled or run here, so a change of wording in a translator needs the same change in
// these tables.
struct Golden {
    // Shown through SCOPED_TRACE when a row fails; it plays no part in the comparison.
    const char* what;
    u32 word;
    std::vector<std::string> lines;  // empty when the word is refused
    // The reason carried by the Unsupported exception. The empty default means the word must be
    // accepted, so rows for translated words leave it out.
    std::string refusal = {};
};

// Compares both fields for each row. translate copies the emitter's lines even after a refusal, so
// a refused row also checks that nothing was appended before the throw. The checks are EXPECT, so
// one wrong row does not hide the ones after it.
void expectTable(Translator fn, const std::vector<Golden>& table) {
    for (const Golden& g : table) {
        // The checks below share their source lines between all rows, so without this label a
        // failure would not tell which instruction broke.
        SCOPED_TRACE(g.what);
        const Translation t = translate(fn, g.word);
        EXPECT_EQ(t.lines, g.lines);
        EXPECT_EQ(t.refusal, g.refusal);
    }
}

// A single-precision result written to both slots: "value" rounded already, "expr" rounded here.
std::string stored(const std::string& value, u32 d) {
    // The temporary makes the generated code evaluate the value once and write the same double to
    // both slots.
    return "{ const double t = " + value + "; c.f[" + std::to_string(d) + "] = t; c.ps1[" + std::to_string(d) +
           "] = t; }";
}
// For results that need c.rs around them, such as square roots and fused multiply-adds. Rows using
// c.addSingle, c.subSingle, c.mulSingle or c.divSingle go to stored directly, because their
// expected text has no c.rs.
std::string single(const std::string& expr, u32 d) { return stored("c.rs(" + expr + ")", d); }

// After the opcode, aForm takes D, A, B, C, the 5-bit code and Rc: fmuls with 2, 7, 4 multiplies
// c.f[2] by c.f[4]. Some rows put a value in an operand field the instruction does not use, such
// as C 9 in fdivs, to show that it stays out of the text. A refusal in this opcode names the 5-bit
// code alone, so select with C 17 still reads xo23.
TEST(TranslateFpText, SinglePrecision) {
    const std::vector<Golden> table = {
        {"fadds", aForm(59, 1, 2, 3, 0, 21), {stored("c.addSingle(c.f[2], c.f[3])", 1)}},
        {"fadds with Rc", aForm(59, 1, 2, 3, 0, 21, true), {stored("c.addSingle(c.f[2], c.f[3])", 1), "c.rc1();"}},
        {"fsubs", aForm(59, 1, 2, 3, 0, 20), {stored("c.subSingle(c.f[2], c.f[3])", 1)}},
        {"fsubs with Rc", aForm(59, 1, 2, 3, 0, 20, true), {stored("c.subSingle(c.f[2], c.f[3])", 1), "c.rc1();"}},
        {"fdivs ignores C", aForm(59, 31, 0, 30, 9, 18), {stored("c.divSingle(c.f[0], c.f[30])", 31)}},
        {"fsqrts ignores A and C", aForm(59, 5, 7, 6, 8, 22), {single("__builtin_sqrt(c.f[6])", 5)}},
        {"fres", aForm(59, 5, 0, 6, 0, 24), {single("c.fres(c.f[6])", 5)}},
        {"fmuls takes C, not B", aForm(59, 1, 2, 7, 4, 25), {stored("c.mulSingle(c.f[2], c.f[4])", 1)}},
        {"fmsubs", aForm(59, 1, 2, 3, 4, 28), {single("fusedMulAddSingle(c.f[2], c.f[4], -c.f[3])", 1)}},
        {"fmadds", aForm(59, 1, 2, 3, 4, 29), {single("fusedMulAddSingle(c.f[2], c.f[4], c.f[3])", 1)}},
        {"fnmsubs", aForm(59, 1, 2, 3, 4, 30), {single("-fusedMulAddSingle(c.f[2], c.f[4], -c.f[3])", 1)}},
        {"fnmadds with Rc", aForm(59, 1, 2, 3, 4, 31, true),
         {single("-fusedMulAddSingle(c.f[2], c.f[4], c.f[3])", 1), "c.rc1();"}},
        {"select exists only in opcode 63", aForm(59, 1, 2, 3, 0, 23), {}, "op59 xo23"},
        {"select with C set: the number is xo5", aForm(59, 1, 2, 3, 17, 23), {}, "op59 xo23"},
        {"rsqrte exists only in opcode 63", aForm(59, 1, 0, 3, 0, 26), {}, "op59 xo26"},
        {"xo5 0", aForm(59, 1, 2, 3, 0, 0), {}, "op59 xo0"},
        {"xo5 17", aForm(59, 1, 2, 3, 0, 17), {}, "op59 xo17"},
        {"xo5 19", aForm(59, 1, 2, 3, 0, 19), {}, "op59 xo19"},
        {"xo5 27 with Rc", aForm(59, 1, 2, 3, 0, 27, true), {}, "op59 xo27"},
    };
    expectTable(zprrc::emitOp59, table);
}

TEST(TranslateFpText, DoublePrecision) {
    const std::vector<Golden> table = {
        {"fadd", aForm(63, 1, 2, 3, 0, 21), {"c.f[1] = c.f[2] + c.f[3];"}},
        {"fadd with Rc", aForm(63, 1, 2, 3, 0, 21, true), {"c.f[1] = c.f[2] + c.f[3];", "c.rc1();"}},
        {"fadd ignores C", aForm(63, 1, 2, 3, 31, 21), {"c.f[1] = c.f[2] + c.f[3];"}},
        {"fsub", aForm(63, 1, 2, 3, 0, 20), {"c.f[1] = c.f[2] - c.f[3];"}},
        {"fdiv", aForm(63, 0, 31, 30, 0, 18), {"c.f[0] = c.f[31] / c.f[30];"}},
        {"fsqrt", aForm(63, 1, 0, 3, 0, 22), {"c.f[1] = __builtin_sqrt(c.f[3]);"}},
        {"fsel", aForm(63, 1, 2, 3, 4, 23), {"c.f[1] = c.fsel(c.f[2], c.f[4], c.f[3]);"}},
        {"fmul takes C; B ignored", aForm(63, 1, 2, 9, 3, 25), {"c.f[1] = c.f[2] * c.f[3];"}},
        {"frsqrte", aForm(63, 1, 0, 3, 0, 26), {"c.f[1] = c.frsqrte(c.f[3]);"}},
        {"fmsub", aForm(63, 1, 2, 3, 4, 28), {"c.f[1] = __builtin_fma(c.f[2], c.f[4], -c.f[3]);"}},
        {"fmadd", aForm(63, 1, 2, 3, 4, 29), {"c.f[1] = __builtin_fma(c.f[2], c.f[4], c.f[3]);"}},
        {"fnmsub", aForm(63, 1, 2, 3, 4, 30), {"c.f[1] = -__builtin_fma(c.f[2], c.f[4], -c.f[3]);"}},
        {"fnmadd with Rc", aForm(63, 1, 2, 3, 4, 31, true),
         {"c.f[1] = -__builtin_fma(c.f[2], c.f[4], c.f[3]);", "c.rc1();"}},
        {"fcmpu", xForm(63, 7 << 2, 2, 3, 0), {"c.fcmp(7, c.f[2], c.f[3]);"}},
        {"fcmpu with bit 0: no rc1", xForm(63, 1 << 2, 2, 3, 0, true), {"c.fcmp(1, c.f[2], c.f[3]);"}},
        {"fcmpo with bit 0: no rc1", xForm(63, 0, 2, 3, 32, true), {"c.fcmp(0, c.f[2], c.f[3]);"}},
        {"frsp", xForm(63, 1, 0, 3, 12), {single("c.f[3]", 1)}},
        {"frsp with Rc", xForm(63, 1, 0, 3, 12, true), {single("c.f[3]", 1), "c.rc1();"}},
        {"fctiw", xForm(63, 1, 0, 3, 14), {"c.f[1] = dbl(0xFFF8000000000000ull | c.fctiw(c.f[3], false));"}},
        {"fctiwz", xForm(63, 1, 0, 3, 15), {"c.f[1] = dbl(0xFFF8000000000000ull | c.fctiw(c.f[3], true));"}},
        {"mtfsb1 bit 0", xForm(63, 0, 0, 0, 38), {"c.fpscr |= 0x80000000u;"}},
        {"mtfsb1 bit 31", xForm(63, 31, 0, 0, 38), {"c.fpscr |= 0x1u;"}},
        {"mtfsb0 bit 0", xForm(63, 0, 0, 0, 70), {"c.fpscr &= ~0x80000000u;"}},
        {"mtfsb0 bit 31 with Rc", xForm(63, 31, 0, 0, 70, true), {"c.fpscr &= ~0x1u;", "c.rc1();"}},
        {"fneg ignores A", xForm(63, 1, 5, 3, 40), {"c.f[1] = dbl(bits64(c.f[3]) ^ 0x8000000000000000ull);"}},
        {"fnabs", xForm(63, 1, 0, 3, 136), {"c.f[1] = dbl(bits64(c.f[3]) | 0x8000000000000000ull);"}},
        {"fabs", xForm(63, 1, 0, 3, 264), {"c.f[1] = dbl(bits64(c.f[3]) & 0x7FFFFFFFFFFFFFFFull);"}},
        {"fmr", xForm(63, 1, 0, 3, 72), {"c.f[1] = c.f[3];"}},
        {"mcrfs field 0", xForm(63, 2 << 2, 0 << 2, 0, 64), {"c.cr[2] = u8((c.fpscr >> 28) & 0xF);"}},
        {"mcrfs field 7 with bit 0: no rc1", xForm(63, 1 << 2, 7 << 2, 0, 64, true),
         {"c.cr[1] = u8((c.fpscr >> 0) & 0xF);"}},
        {"mtfsfi field 7", xForm(63, 7 << 2, 0, 5 << 1, 134), {"c.fpscr = (c.fpscr & ~0xFu) | 0x5u;"}},
        {"mtfsfi field 0", xForm(63, 0, 0, 5 << 1, 134), {"c.fpscr = (c.fpscr & ~0xF0000000u) | 0x50000000u;"}},
        {"mffs", xForm(63, 4, 0, 0, 583), {"c.f[4] = dbl(0xFFF8000000000000ull | c.fpscr);"}},
        {"mffs with Rc", xForm(63, 4, 0, 0, 583, true), {"c.f[4] = dbl(0xFFF8000000000000ull | c.fpscr);", "c.rc1();"}},
        {"mtfsf FM 0", 63u << 26 | 0x00u << 17 | 3 << 11 | 711 << 1,
         {"c.fpscr = (c.fpscr & ~0x0u) | (u32(bits64(c.f[3])) & 0x0u);"}},
        {"mtfsf FM 0xFF", 63u << 26 | 0xFFu << 17 | 3 << 11 | 711 << 1,
         {"c.fpscr = (c.fpscr & ~0xFFFFFFFFu) | (u32(bits64(c.f[3])) & 0xFFFFFFFFu);"}},
        {"mtfsf FM 0x80", 63u << 26 | 0x80u << 17 | 3 << 11 | 711 << 1,
         {"c.fpscr = (c.fpscr & ~0xF0000000u) | (u32(bits64(c.f[3])) & 0xF0000000u);"}},
        {"mtfsf FM 0x01", 63u << 26 | 0x01u << 17 | 3 << 11 | 711 << 1,
         {"c.fpscr = (c.fpscr & ~0xFu) | (u32(bits64(c.f[3])) & 0xFu);"}},
        {"reciprocal estimate exists only in opcode 59", aForm(63, 1, 0, 3, 0, 24), {}, "op63 xo24"},
        {"an unknown A-form code carries C in the number", aForm(63, 1, 0, 3, 1, 24), {}, "op63 xo56"},
        {"xo5 19", aForm(63, 1, 2, 3, 0, 19), {}, "op63 xo19"},
        {"xo5 27", aForm(63, 1, 2, 3, 0, 27), {}, "op63 xo27"},
        {"X-form code 1", xForm(63, 1, 2, 3, 1), {}, "op63 xo1"},
        {"X-form code 846 (fcfid)", xForm(63, 1, 0, 3, 846), {}, "op63 xo846"},
    };
    // FPSCR bits and fields count from the top, so bit 0 is 0x80000000 and mcrfs shifts field n
    // down by 28 - 4n. Each FM bit of mtfsf widens to four mask bits: 0x80 gives 0xF0000000 and
    // 0x01 gives 0xF. FM 0 still yields a line, one that leaves the register as it was. The mtfsfi
    // rows pass 5 << 1 because the immediate fills the upper four bits of the B field.
    expectTable(zprrc::emitOp63, table);
}

// Both values are computed before either slot is written, which matters when D is also a source.
// In ps_merge10 5,5,5 the new second slot is the old c.f[5]; assigning c.f[5] first would lose it.
std::string plain(const std::string& s0, const std::string& s1, u32 d) {
    const std::string n = std::to_string(d);
    return "{ const double t0 = " + s0 + ", t1 = " + s1 + "; c.f[" + n + "] = t0; c.ps1[" + n + "] = t1; }";
}
// Rounds each slot on its own. The moves, merges and ps_sel use plain instead, since their
// expected text copies values without c.rs; ps_sum0 and ps_sum1 wrap just the copied slot by hand.
std::string rounded(const std::string& s0, const std::string& s1, u32 d) {
    return plain("c.rs(" + s0 + ")", "c.rs(" + s1 + ")", d);
}

// One translator serves opcode 4 and the quantized opcodes 56, 57, 60 and 61. Update forms compute
// the address once into ea, do the access, then write ea back to register A. With A 0 the forms
// differ: psq_lx uses B alone, psq_lux adds c.r[0], and psq_lu takes the displacement alone but
// still writes c.r[0].
TEST(TranslateFpText, PairedSingle) {
    const std::vector<Golden> table = {
        {"ps_cmpu0", xForm(4, 3 << 2, 1, 2, 0), {"c.fcmp(3, c.f[1], c.f[2]);"}},
        {"ps_cmpu0 with bit 0: no rc1", xForm(4, 3 << 2, 1, 2, 0, true), {"c.fcmp(3, c.f[1], c.f[2]);"}},
        {"ps_cmpo0", xForm(4, 0, 1, 2, 32), {"c.fcmp(0, c.f[1], c.f[2]);"}},
        {"ps_cmpu1", xForm(4, 6 << 2, 1, 2, 64), {"c.fcmp(6, c.ps1[1], c.ps1[2]);"}},
        {"ps_cmpo1 with bit 0", xForm(4, 7 << 2, 1, 2, 96, true), {"c.fcmp(7, c.ps1[1], c.ps1[2]);"}},
        {"ps_neg", xForm(4, 1, 0, 2, 40),
         {plain("dbl(bits64(c.f[2]) ^ 0x8000000000000000ull)", "dbl(bits64(c.ps1[2]) ^ 0x8000000000000000ull)", 1)}},
        {"ps_mr with Rc", xForm(4, 1, 0, 2, 72, true), {plain("c.f[2]", "c.ps1[2]", 1), "c.rc1();"}},
        {"ps_nabs", xForm(4, 1, 0, 2, 136),
         {plain("dbl(bits64(c.f[2]) | 0x8000000000000000ull)", "dbl(bits64(c.ps1[2]) | 0x8000000000000000ull)", 1)}},
        {"ps_abs", xForm(4, 1, 0, 2, 264),
         {plain("dbl(bits64(c.f[2]) & 0x7FFFFFFFFFFFFFFFull)", "dbl(bits64(c.ps1[2]) & 0x7FFFFFFFFFFFFFFFull)", 1)}},
        {"ps_merge00", xForm(4, 1, 2, 3, 528), {plain("c.f[2]", "c.f[3]", 1)}},
        {"ps_merge01", xForm(4, 1, 2, 3, 560), {plain("c.f[2]", "c.ps1[3]", 1)}},
        {"ps_merge10 in place swaps the slots", xForm(4, 5, 5, 5, 592), {plain("c.ps1[5]", "c.f[5]", 5)}},
        {"ps_merge11", xForm(4, 1, 2, 3, 624), {plain("c.ps1[2]", "c.ps1[3]", 1)}},
        {"dcbz_l", xForm(4, 0, 3, 4, 1014), {"c.dcbz((c.r[3] + c.r[4]));"}},
        {"dcbz_l with A 0 and bit 0", xForm(4, 0, 0, 4, 1014, true), {"c.dcbz(c.r[4]);"}},
        {"psq_lx", psqxForm(1, 3, 4, false, 2, 6), {"c.psqLoad(1, (c.r[3] + c.r[4]), false, 2);"}},
        {"psq_lx with A 0 uses B alone", psqxForm(1, 0, 4, false, 0, 6), {"c.psqLoad(1, c.r[4], false, 0);"}},
        {"psq_lx whatever W and I hold", psqxForm(1, 3, 4, true, 7, 6), {"c.psqLoad(1, (c.r[3] + c.r[4]), true, 7);"}},
        {"psq_stx", psqxForm(9, 3, 4, true, 5, 7), {"c.psqStore(9, (c.r[3] + c.r[4]), true, 5);"}},
        {"psq_lux with A 0 adds r0 and writes it back", psqxForm(1, 0, 4, false, 0, 38),
         {"{ const u32 ea = c.r[0] + c.r[4]; c.psqLoad(1, ea, false, 0); c.r[0] = ea; }"}},
        {"psq_stux", psqxForm(2, 3, 4, true, 6, 39),
         {"{ const u32 ea = c.r[3] + c.r[4]; c.psqStore(2, ea, true, 6); c.r[3] = ea; }"}},
        {"ps_sum0 with Rc", aForm(4, 1, 2, 3, 4, 10, true), {plain("c.addSingle(c.f[2], c.ps1[3])", "c.rs(c.ps1[4])", 1), "c.rc1();"}},
        {"ps_sum1", aForm(4, 1, 2, 3, 4, 11), {plain("c.rs(c.f[4])", "c.addSingle(c.f[2], c.ps1[3])", 1)}},
        {"ps_muls0", aForm(4, 1, 2, 0, 4, 12), {plain("c.mulSingle(c.f[2], c.f[4])", "c.mulSingle(c.ps1[2], c.f[4])", 1)}},
        {"ps_muls1", aForm(4, 1, 2, 0, 4, 13), {plain("c.mulSingle(c.f[2], c.ps1[4])", "c.mulSingle(c.ps1[2], c.ps1[4])", 1)}},
        {"ps_madds0", aForm(4, 1, 2, 3, 4, 14),
         {rounded("__builtin_fma(c.f[2], c.f[4], c.f[3])", "__builtin_fma(c.ps1[2], c.f[4], c.ps1[3])", 1)}},
        {"ps_madds1", aForm(4, 1, 2, 3, 4, 15),
         {rounded("__builtin_fma(c.f[2], c.ps1[4], c.f[3])", "__builtin_fma(c.ps1[2], c.ps1[4], c.ps1[3])", 1)}},
        {"ps_div", aForm(4, 1, 2, 3, 0, 18), {plain("c.divSingle(c.f[2], c.f[3])", "c.divSingle(c.ps1[2], c.ps1[3])", 1)}},
        {"ps_sub", aForm(4, 1, 2, 3, 0, 20), {plain("c.subSingle(c.f[2], c.f[3])", "c.subSingle(c.ps1[2], c.ps1[3])", 1)}},
        {"ps_add", aForm(4, 1, 2, 3, 0, 21), {plain("c.addSingle(c.f[2], c.f[3])", "c.addSingle(c.ps1[2], c.ps1[3])", 1)}},
        {"ps_sel copies", aForm(4, 1, 2, 3, 4, 23),
         {plain("c.fsel(c.f[2], c.f[4], c.f[3])", "c.fsel(c.ps1[2], c.ps1[4], c.ps1[3])", 1)}},
        {"ps_res", aForm(4, 1, 0, 3, 0, 24), {rounded("c.fres(c.f[3])", "c.fres(c.ps1[3])", 1)}},
        {"ps_mul", aForm(4, 1, 2, 0, 4, 25), {plain("c.mulSingle(c.f[2], c.f[4])", "c.mulSingle(c.ps1[2], c.ps1[4])", 1)}},
        {"ps_rsqrte", aForm(4, 1, 0, 3, 0, 26), {rounded("c.frsqrte(c.f[3])", "c.frsqrte(c.ps1[3])", 1)}},
        {"ps_msub", aForm(4, 1, 2, 3, 4, 28),
         {rounded("__builtin_fma(c.f[2], c.f[4], -c.f[3])", "__builtin_fma(c.ps1[2], c.ps1[4], -c.ps1[3])", 1)}},
        {"ps_madd", aForm(4, 1, 2, 3, 4, 29),
         {rounded("__builtin_fma(c.f[2], c.f[4], c.f[3])", "__builtin_fma(c.ps1[2], c.ps1[4], c.ps1[3])", 1)}},
        {"ps_nmsub", aForm(4, 1, 2, 3, 4, 30),
         {rounded("-__builtin_fma(c.f[2], c.f[4], -c.f[3])", "-__builtin_fma(c.ps1[2], c.ps1[4], -c.ps1[3])", 1)}},
        {"ps_nmadd with Rc", aForm(4, 1, 2, 3, 4, 31, true),
         {rounded("-__builtin_fma(c.f[2], c.f[4], c.f[3])", "-__builtin_fma(c.ps1[2], c.ps1[4], c.ps1[3])", 1),
          "c.rc1();"}},
        {"xo5 22 carries the whole xo10", aForm(4, 1, 2, 3, 5, 22), {}, "op4 xo182"},
        {"xo5 16", aForm(4, 1, 2, 3, 0, 16), {}, "op4 xo16"},
        {"xo5 9", aForm(4, 1, 2, 3, 0, 9), {}, "op4 xo9"},
        {"xo5 27", aForm(4, 1, 2, 3, 2, 27), {}, "op4 xo91"},
        {"psq_l with A 0 and d 0xFFF", psqForm(56, 1, 0, false, 0, 0xFFF), {"c.psqLoad(1, 0xFFFFFFFFu, false, 0);"}},
        {"psq_l with A 3 and d -8", psqForm(56, 1, 3, true, 4, static_cast<u32>(-8)),
         {"c.psqLoad(1, (c.r[3] + 0xFFFFFFF8u), true, 4);"}},
        {"psq_lu", psqForm(57, 1, 3, false, 1, 8),
         {"{ const u32 ea = (c.r[3] + 0x8u); c.psqLoad(1, ea, false, 1); c.r[3] = ea; }"}},
        {"psq_lu with A 0 writes d to r0", psqForm(57, 1, 0, false, 1, 0x10),
         {"{ const u32 ea = 0x10u; c.psqLoad(1, ea, false, 1); c.r[0] = ea; }"}},
        {"psq_st", psqForm(60, 31, 1, false, 7, 0x7FF), {"c.psqStore(31, (c.r[1] + 0x7FFu), false, 7);"}},
        {"psq_stu updates after the store", psqForm(61, 2, 1, true, 6, static_cast<u32>(-16)),
         {"{ const u32 ea = (c.r[1] + 0xFFFFFFF0u); c.psqStore(2, ea, true, 6); c.r[1] = ea; }"}},
    };
    // The 12-bit displacement is sign-extended: 0xFFF becomes 0xFFFFFFFF, while 0x7FF stays 0x7FF.
    // Refused opcode 4 words report all 10 bits of the code, so C 5 with code 22 reads 5 * 32 + 22
    // = 182.
    expectTable(zprrc::emitPairedSingle, table);
}

// No X-form code of opcode 4 has the xo6 of an indexed quantized form, so decoding the
// X-forms first never hides one.
TEST(TranslateFpText, IndexedQuantizedCodesNeverMeetXForms) {
    // These are the X-form codes used by the PairedSingle table. The list is kept by hand, so a
    // new X-form code in the translator has to be added here too.
    for (u32 xo10 : {0u, 32u, 40u, 64u, 72u, 96u, 136u, 264u, 528u, 560u, 592u, 624u, 1014u}) {
        const u32 xo6 = xo10 & 63;
        // In table order, these four are the codes of psq_lx, psq_stx, psq_lux and psq_stux.
        EXPECT_TRUE(xo6 != 6 && xo6 != 7 && xo6 != 38 && xo6 != 39) << xo10;
    }
}

}  // namespace
