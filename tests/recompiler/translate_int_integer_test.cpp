// Golden texts of the dispatcher and of the integer immediate, compare, rotate, trap, system
// call and condition-register forms.
#include <gtest/gtest.h>

#include "ppc/fields.h"
#include "recompiler/emit/insn_forms.h"
#include "translate_int_fixture.h"

namespace {

using namespace inttest;
// Checks the text emitInsn produces for integer words and how it hands other opcodes to their
// family translators. The Case tables run through Image::dol as main.dol code at kDolPc, and the
// RelCase rows run in a REL module, where a recorded relocation can replace the immediate. The
// routing test compares two runs with each other instead of with fixed text, so it does not depend
// on what the branch translator writes. Rotate masks appear inside the expected strings, so
// ppc::rotMask also gets a test of its own.
const Case kImmediates[] = {
    {"li -16", dForm(14, 3, 0, 0xFFF0), {"c.r[3] = 0xFFFFFFF0u;"}},
    {"lis 0x8000", dForm(15, 3, 0, 0x8000), {"c.r[3] = 0x80000000u;"}},
    {"addi", dForm(14, 3, 4, 0x1234), {"c.r[3] = c.r[4] + 0x1234u;"}},
    {"addi 0", dForm(14, 3, 4, 0), {"c.r[3] = c.r[4] + 0x0u;"}},
    {"addis", dForm(15, 3, 4, 0xFFF0), {"c.r[3] = c.r[4] + 0xFFF00000u;"}},
    {"mulli A=0", dForm(7, 3, 0, 5), {"c.r[3] = c.r[0] * 0x5u;"}},
    {"mulli negative", dForm(7, 3, 4, 0xFFFF), {"c.r[3] = c.r[4] * 0xFFFFFFFFu;"}},
    {"subfic A=0", dForm(8, 3, 0, 0xFFFF), {"c.r[3] = c.addCarry(~c.r[0], 0xFFFFFFFFu, 1);"}},
    {"addic A=0", dForm(12, 3, 0, 1), {"c.r[3] = c.addCarry(c.r[0], 0x1u, 0);"}},
    {"addic. A=0", dForm(13, 3, 0, 0x8000), {"c.r[3] = c.addCarry(c.r[0], 0xFFFF8000u, 0);", "c.rc0(c.r[3]);"}},
    {"cmpli", dForm(10, 4, 5, 0xFFFB), {"c.cmpu(1, c.r[5], 0xFFFBu);"}},
    {"cmpli L", dForm(10, 5, 5, 0xFFFB), {"c.cmpu(1, c.r[5], 0xFFFBu);"}},
    {"cmpi", dForm(11, 28, 5, 0xFFFB), {"c.cmps(7, s32(c.r[5]), s32(0xFFFFFFFBu));"}},
    {"cmpi L", dForm(11, 29, 5, 0xFFFB), {"c.cmps(7, s32(c.r[5]), s32(0xFFFFFFFBu));"}},
    {"cmpwi cr0", dForm(11, 0, 3, 0), {"c.cmps(0, s32(c.r[3]), s32(0x0u));"}},
    {"nop", 0x60000000, {"c.r[0] = c.r[0] | 0x0u;"}},
    {"ori", dForm(24, 4, 3, 0xFFF0), {"c.r[3] = c.r[4] | 0xFFF0u;"}},
    {"oris", dForm(25, 4, 3, 0x8000), {"c.r[3] = c.r[4] | 0x80000000u;"}},
    {"xori", dForm(26, 4, 3, 0x00FF), {"c.r[3] = c.r[4] ^ 0xFFu;"}},
    {"xoris", dForm(27, 4, 3, 0xFFF0), {"c.r[3] = c.r[4] ^ 0xFFF00000u;"}},
    {"andi.", dForm(28, 4, 3, 0x8001), {"c.r[3] = c.r[4] & 0x8001u;", "c.rc0(c.r[3]);"}},
    {"andis.", dForm(29, 4, 3, 0x0F0F), {"c.r[3] = c.r[4] & 0xF0F0000u;", "c.rc0(c.r[3]);"}},
};

const Case kRotates[] = {
    {"rlwinm copy", mForm(21, 4, 3, 0, 0, 31), {"c.r[3] = c.r[4];"}},
    {"rlwinm wrap", mForm(21, 4, 3, 4, 28, 3), {"c.r[3] = c.rotl(c.r[4], 4) & 0xF000000Fu;"}},
    {"rlwinm low half", mForm(21, 4, 3, 0, 16, 31), {"c.r[3] = c.r[4] & 0xFFFFu;"}},
    {"slwi 2", mForm(21, 4, 3, 2, 0, 29), {"c.r[3] = c.rotl(c.r[4], 2) & 0xFFFFFFFCu;"}},
    {"rotlwi 8", mForm(21, 4, 3, 8, 0, 31), {"c.r[3] = c.rotl(c.r[4], 8);"}},
    {"wrapping all ones", mForm(21, 4, 3, 1, 5, 4), {"c.r[3] = c.rotl(c.r[4], 1);"}},
    {"one bit", mForm(21, 4, 3, 31, 7, 7), {"c.r[3] = c.rotl(c.r[4], 31) & 0x1000000u;"}},
    {"rlwinm.", mForm(21, 4, 3, 0, 24, 31, 1), {"c.r[3] = c.r[4] & 0xFFu;", "c.rc0(c.r[3]);"}},
    {"rlwimi wrap", mForm(20, 4, 3, 4, 28, 3),
     {"c.r[3] = (c.rotl(c.r[4], 4) & 0xF000000Fu) | (c.r[3] & 0xFFFFFF0u);"}},
    {"rlwimi all ones", mForm(20, 4, 3, 0, 0, 31), {"c.r[3] = (c.r[4] & 0xFFFFFFFFu) | (c.r[3] & 0x0u);"}},
    {"rlwimi.", mForm(20, 4, 3, 16, 0, 15, 1),
     {"c.r[3] = (c.rotl(c.r[4], 16) & 0xFFFF0000u) | (c.r[3] & 0xFFFFu);", "c.rc0(c.r[3]);"}},
    {"rlwnm B=0", mForm(23, 4, 3, 0, 0, 31), {"c.r[3] = c.rotl(c.r[4], c.r[0]);"}},
    {"rlwnm masked", mForm(23, 4, 3, 5, 24, 31), {"c.r[3] = c.rotl(c.r[4], c.r[5]) & 0xFFu;"}},
    {"rlwnm.", mForm(23, 4, 3, 5, 0, 31, 1), {"c.r[3] = c.rotl(c.r[4], c.r[5]);", "c.rc0(c.r[3]);"}},
};

// The TO bits, from 16 down to 1, select signed less, signed greater, equal, unsigned less and
// unsigned greater, and the tests are joined in that order. TO 20 is 16 + 4, so it tests signed
// less or equal. TO 0 yields no line yet is no refusal, and TO 31 traps without a condition.
const Case kTrapsAndSystem[] = {
    {"twi TO 0", dForm(3, 0, 3, 0x20), {}},
    {"twi TO 31", dForm(3, 31, 3, 0x20), {"c.trap(0x80001234u);"}},
    {"twi TO 5", dForm(3, 5, 3, 0x20), {"if (c.r[3] == 0x20u || c.r[3] > 0x20u) c.trap(0x80001234u);"}},
    {"twi TO 20", dForm(3, 20, 3, 0x20),
     {"if (s32(c.r[3]) < s32(0x20u) || c.r[3] == 0x20u) c.trap(0x80001234u);"}},
    {"twi TO 10 negative", dForm(3, 10, 3, 0xFFFF),
     {"if (s32(c.r[3]) > s32(0xFFFFFFFFu) || c.r[3] < 0xFFFFFFFFu) c.trap(0x80001234u);"}},
    {"twi TO 30", dForm(3, 30, 0, 1),
     {"if (s32(c.r[0]) < s32(0x1u) || s32(c.r[0]) > s32(0x1u) || c.r[0] == 0x1u || c.r[0] < 0x1u) "
      "c.trap(0x80001234u);"}},
    {"sc", 0x44000002, {"c.syscall();"}},
    {"sc other bits", 0x47FFFFFF, {"c.syscall();"}},
};

// The logical forms name single bits, 0 to 31, whereas mcrf names whole fields held in the upper
// three bits of D and A, hence 2 << 2. Rc on cror adds no record line. The crclr idiom is written
// out like any other crxor, and isync leaves a comment as its line.
const Case kConditionRegister[] = {
    {"crnor", xForm(19, 1, 2, 3, 33), {"c.setCrbit(1, !(c.crbit(2) || c.crbit(3)));"}},
    {"crandc", xForm(19, 1, 2, 3, 129), {"c.setCrbit(1, c.crbit(2) && !c.crbit(3));"}},
    {"crxor", xForm(19, 1, 2, 3, 193), {"c.setCrbit(1, c.crbit(2) != c.crbit(3));"}},
    {"crclr", xForm(19, 6, 6, 6, 193), {"c.setCrbit(6, c.crbit(6) != c.crbit(6));"}},
    {"crnand", xForm(19, 1, 2, 3, 225), {"c.setCrbit(1, !(c.crbit(2) && c.crbit(3)));"}},
    {"crand", xForm(19, 31, 30, 29, 257), {"c.setCrbit(31, c.crbit(30) && c.crbit(29));"}},
    {"creqv", xForm(19, 1, 2, 3, 289), {"c.setCrbit(1, c.crbit(2) == c.crbit(3));"}},
    {"crorc", xForm(19, 1, 2, 3, 417), {"c.setCrbit(1, c.crbit(2) || !c.crbit(3));"}},
    {"cror", xForm(19, 1, 2, 3, 449), {"c.setCrbit(1, c.crbit(2) || c.crbit(3));"}},
    {"cror with Rc", xForm(19, 1, 2, 3, 449, 1), {"c.setCrbit(1, c.crbit(2) || c.crbit(3));"}},
    {"mcrf 2,3", xForm(19, 2 << 2, 3 << 2, 0, 0), {"c.cr[2] = c.cr[3];"}},
    {"isync", 0x4C00012C, {"// isync"}},
    {"rfi", 0x4C000064, {}, "op19 xo50"},
    {"op19 xo65", xForm(19, 0, 0, 0, 65), {}, "op19 xo65"},
    {"op19 xo1023", xForm(19, 0, 0, 0, 1023), {}, "op19 xo1023"},
};

// With A 0, addi and addis load a constant, but mulli, subfic and addic still read c.r[0].
// Arithmetic immediates are sign-extended (0xFFF0 becomes 0xFFFFFFF0), while the logical forms and
// cmpli zero-extend them.
TEST(TranslateIntDispatch, ImmediateForms) {
    Image img;
    // Compare rows pass the target field shifted left by two with L as the lowest bit: D 28 and 29
    // both mean field 7, and L does not change the text.
    for (const Case& c : kImmediates) expectCase(img.dol(c.word), c);
}

TEST(TranslateIntDispatch, Rotates) {
    Image img;
    for (const Case& c : kRotates) expectCase(img.dol(c.word), c);
}

// The trap address in the expected strings is kDolPc written out, so changing that constant means
// changing these rows.
TEST(TranslateIntDispatch, TrapsAndSystemCall) {
    Image img;
    for (const Case& c : kTrapsAndSystem) expectCase(img.dol(c.word), c);
}

TEST(TranslateIntDispatch, ConditionRegisterForms) {
    Image img;
    for (const Case& c : kConditionRegister) expectCase(img.dol(c.word), c);
}

TEST(TranslateIntDispatch, RefusedOpcodes) {
    Image img;
    for (u32 op : {0u, 1u, 2u, 5u, 6u, 9u, 22u, 30u, 58u, 62u}) {
        // The low pattern stays below bit 26, so it fills the operand fields without touching the
        // opcode.
        const Translation t = img.dol(op << 26 | 0x00A5A5A5);
        // A refused primary opcode is named alone in decimal, with no xo part as in the opcode 19
        // refusals.
        EXPECT_EQ(t.refusal, zprrc::format("op%u", op));
        EXPECT_TRUE(t.lines.empty()) << op;
    }
}

// Every other opcode goes to its family's translator: the dispatcher's result is that translator's.
TEST(TranslateIntDispatch, RoutesEachOpcodeToItsFamily) {
    Image img;
    // An inclusive range of primary opcodes and the translator expected to receive them.
    struct Route {
        u32 first, last;
        Translator fn;
    };
    // Opcode 19 is absent because it is split by extended code and checked separately below.
    // Opcodes 58 and 62, next to the quantized ranges, belong to the refused list above.
    const Route routes[] = {{4, 4, zprrc::emitPairedSingle}, {16, 16, zprrc::emitBranch},  {18, 18, zprrc::emitBranch},
                            {31, 31, zprrc::emitOp31},       {32, 55, zprrc::emitLoadStore}, {56, 57, zprrc::emitPairedSingle},
                            {59, 59, zprrc::emitOp59},       {60, 61, zprrc::emitPairedSingle}, {63, 63, zprrc::emitOp63}};
    // A few bit patterns below the opcode, so that several forms of each family are seen.
    const u32 patterns[] = {0x00000000, 0x00642A14, 0x00A5A5A5, 0x03FFFFFF, 0x0064002A, 0x00640434};
    for (const Route& r : routes)
        for (u32 op = r.first; op <= r.last; ++op)
            for (u32 low : patterns) {
                // The largest pattern is 0x03FFFFFF, so the OR cannot alter the opcode.
                const u32 word = op << 26 | low;
                // Both runs use the same image and address, each with its own Emitter, so the
                // choice of translator is what is being compared.
                const Translation direct = img.dol(word, r.fn), routed = img.dol(word);
                EXPECT_EQ(routed.lines, direct.lines) << std::hex << word;
                // Some patterns may be refused by the family itself; the routed run must then give
                // the same reason.
                EXPECT_EQ(routed.refusal, direct.refusal) << std::hex << word;
            }
    // Opcode 19 hands its two branch forms on and keeps the rest.
    for (u32 word : {0x4E800020u, 0x4E800021u, 0x4D820020u, 0x4E800420u, 0x4E800421u, 0x4D820420u}) {
        // Words ending in 020 carry extended code 16 and those ending in 420 carry 528, the
        // branches to the link and count registers. The odd words also set the link bit.
        const Translation direct = img.dol(word, zprrc::emitBranch), routed = img.dol(word);
        EXPECT_EQ(routed.lines, direct.lines) << std::hex << word;
        EXPECT_EQ(routed.refusal, direct.refusal) << std::hex << word;
    }
}

TEST(TranslateIntDispatch, NoLoadStoreOpcodeIsRefused) {
    Image img;
    for (u32 op = 32; op <= 55; ++op) {
        // Register 3, base 4 and displacement 8, with a nonzero base so that A 0 does not come
        // into play.
        const Translation t = img.dol(op << 26 | 3 << 21 | 4 << 16 | 8);
        EXPECT_EQ(t.refusal, "") << op;
        // Update and multiple-register forms must also fit on a single line.
        EXPECT_EQ(t.lines.size(), 1u) << op;
    }
}

TEST(TranslateIntDispatch, RotateMask) {
    EXPECT_EQ(ppc::rotMask(0, 31), 0xFFFFFFFFu);
    EXPECT_EQ(ppc::rotMask(16, 31), 0x0000FFFFu);
    EXPECT_EQ(ppc::rotMask(0, 15), 0xFFFF0000u);
    EXPECT_EQ(ppc::rotMask(28, 3), 0xF000000Fu);
    EXPECT_EQ(ppc::rotMask(31, 0), 0x80000001u);
    EXPECT_EQ(ppc::rotMask(5, 4), 0xFFFFFFFFu);
    // Bits count from the top, so bit 9 is 0x80000000 >> 9.
    EXPECT_EQ(ppc::rotMask(9, 9), 0x00400000u);
    // Independently of the formula: the mask holds exactly the bits from MB to ME, wrapping.
    for (u32 mb = 0; mb < 32; ++mb)
        for (u32 me = 0; me < 32; ++me) {
            u32 want = 0;
            // The loop has no condition of its own, and & 31 steps from bit 31 back to bit 0. For
            // MB 30 and ME 1 it visits 30, 31, 0 and 1, giving 0xC0000003.
            for (u32 bit = mb;; bit = (bit + 1) & 31) {
                want |= 0x80000000u >> bit;
                // Tested after the bit is set, so MB equal to ME gives one bit and MB 5 with ME 4
                // gives all 32.
                if (bit == me) break;
            }
            // ASSERT stops at the first wrong pair instead of reporting up to 1024.
            ASSERT_EQ(ppc::rotMask(mb, me), want) << mb << "," << me;
        }
}

// ---- REL module: relocated immediates and section-relative trap addresses ----

struct RelCase {
    const char* name;
    u32 word;
    // Rows give the type, the target module's id and the target address, in that order.
    zprrc::Reloc reloc;  // type 0: none recorded
    Lines lines;
    const char* refusal = "";
};

// The section sits above bit 24 and the offset below it, the same layout as kRelPc.
constexpr u32 kSameModule = (1u << 24) + 0x560;  // module 2, section 1, offset 0x560

// A target in main.dol folds to a constant, while one in a REL module becomes an expression on
// g_relBase. Type 6 allows for the sign of the low half: 0x8045C000 has low half 0xC000, which
// addi adds as 0xFFFFC000, so lis must load 0x80460000 for the sum to come out right. With
// 0x80456789 the low half is positive and lis loads 0x80450000. Type 5 takes the upper half
// unadjusted.
const RelCase kRelCases[] = {
    {"lis ha16 same module", dForm(15, 3, 0, 0), {6, kRelId, kSameModule}, {"c.r[3] = ha16((g_relBase[2][1] + 0x560u));"}},
    {"addi lo16s same module", dForm(14, 3, 3, 0), {4, kRelId, kSameModule},
     {"c.r[3] = c.r[3] + lo16s((g_relBase[2][1] + 0x560u));"}},
    {"lis ha to main.dol", dForm(15, 3, 0, 0), {6, 0, 0x8045C000}, {"c.r[3] = 0x80460000u;"}},
    {"addi lo to main.dol", dForm(14, 3, 3, 0), {4, 0, 0x8045C000}, {"c.r[3] = c.r[3] + 0xFFFFC000u;"}},
    {"lis ha to main.dol, no carry", dForm(15, 3, 0, 0), {6, 0, 0x80456789}, {"c.r[3] = 0x80450000u;"}},
    {"addi lo to main.dol, positive", dForm(14, 3, 3, 0), {4, 0, 0x80456789}, {"c.r[3] = c.r[3] + 0x6789u;"}},
    {"addis hi", dForm(15, 3, 4, 0), {5, 3, (2u << 24) + 0x20},
     {"c.r[3] = c.r[4] + ((g_relBase[3][2] + 0x20u) & 0xFFFF0000u);"}},
    {"lis hi to main.dol", dForm(15, 3, 0, 0), {5, 0, 0x8045C000}, {"c.r[3] = 0x80450000u;"}},
    {"ori lo", dForm(24, 3, 3, 0), {4, kRelId, kSameModule},
     {"c.r[3] = c.r[3] | ((g_relBase[2][1] + 0x560u) & 0xFFFFu);"}},
    {"ori type 3 to main.dol", dForm(24, 3, 3, 0), {3, 0, 0x8045C000}, {"c.r[3] = c.r[3] | 0xC000u;"}},
    {"cmpli lo", dForm(10, 0, 3, 0), {4, kRelId, kSameModule},
     {"c.cmpu(0, c.r[3], ((g_relBase[2][1] + 0x560u) & 0xFFFFu));"}},
    {"cmpi lo", dForm(11, 0, 3, 0), {4, kRelId, kSameModule},
     {"c.cmps(0, s32(c.r[3]), s32(lo16s((g_relBase[2][1] + 0x560u))));"}},
    {"mulli lo", dForm(7, 3, 4, 0), {3, 0, 0x80000010}, {"c.r[3] = c.r[4] * 0x10u;"}},
    {"no relocation", dForm(14, 3, 4, 0xFFF0), {0, 0, 0}, {"c.r[3] = c.r[4] + 0xFFFFFFF0u;"}},
    {"twi section-relative", dForm(3, 31, 3, 0), {0, 0, 0}, {"c.trap(0x1000234u);"}},
    {"twi relocated", dForm(3, 4, 3, 0), {4, kRelId, kSameModule},
     {"if (c.r[3] == lo16s((g_relBase[2][1] + 0x560u))) c.trap(0x1000234u);"}},
    {"addi with ha", dForm(14, 3, 3, 0), {6, kRelId, kSameModule}, {}, "reloc type 6 on simm"},
    {"addic with hi", dForm(12, 3, 3, 0), {5, kRelId, kSameModule}, {}, "reloc type 5 on simm"},
    {"andi. with ha", dForm(28, 3, 3, 0), {6, kRelId, kSameModule}, {}, "reloc type 6 on uimm"},
    {"oris with lo", dForm(25, 3, 3, 0), {4, kRelId, kSameModule}, {}, "reloc type 4 on hi imm"},
    {"andis. with addr16", dForm(29, 3, 3, 0), {3, 0, 0x80001000}, {}, "reloc type 3 on hi imm"},
    {"twi with ha", dForm(3, 4, 3, 0), {6, kRelId, kSameModule}, {}, "reloc type 6 on simm"},
    // A branch relocation is not a 16-bit kind: the immediate reads as written.
    {"addi beside a REL24", dForm(14, 3, 4, 8), {10, 0, 0x80003000}, {"c.r[3] = c.r[4] + 0x8u;"}},
};

// The low-half immediates refuse type 6, and the signed ones type 5 as well; the shifted forms
// refuse types 3 and 4. The reason names the kind of immediate as well as the type.
TEST(TranslateIntDispatch, RelocatedImmediatesInARelModule) {
    for (const RelCase& c : kRelCases) {
        // A new image per row, because addReloc appends to the list at kRelPc and earlier
        // relocations would otherwise remain there.
        Image img;
        if (c.reloc.type) img.addReloc(1, kRelPc, c.reloc);
        const Translation t = img.rel(c.word);
        EXPECT_EQ(t.refusal, c.refusal) << c.name;
        EXPECT_EQ(t.lines, c.lines) << c.name;
        EXPECT_EQ(t.linesAtRefusal, 0u) << c.name;
    }
}

TEST(TranslateIntDispatch, MainDolNeverConsultsRelocations) {
    Image img;
    // Recorded at the very address img.dol uses. If it were consulted, the addi below would be
    // refused as type 6 on simm.
    img.addReloc(0, kDolPc, {6, 0, 0x8045C000});
    EXPECT_EQ(img.dol(dForm(14, 3, 0, 0x1234)).lines, Lines{"c.r[3] = 0x1234u;"});
    EXPECT_EQ(img.dol(dForm(25, 3, 3, 0x1234)).lines, Lines{"c.r[3] = c.r[3] | 0x12340000u;"});
}

}  // namespace
