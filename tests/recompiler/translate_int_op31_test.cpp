// Golden texts of the opcode-31 forms: every translated form once with D (or S) = 3, A = 4,
// B = 5, and the edge cases of the register fields, OE, Rc and the special registers.
#include <gtest/gtest.h>

#include <algorithm>

#include "translate_int_fixture.h"

namespace {

using namespace inttest;
// Builds opcode-31 words from their bit fields, translates them one at a time and compares the
// emitted lines, or the refusal text, with golden rows. The tables are grouped by instruction
// family, and expectTable sends each of their words straight to emitOp31 without the dispatcher. A
// last test sweeps the whole ten-bit code space, so a form that no row names is still held to a
// refusal text or to the total count. This helper fixes the register fields at 3, 4 and 5; rows
// that need other fields call the form builders themselves.
constexpr u32 x31(u32 xo10, u32 rc = 0) { return xForm(31, 3, 4, 5, xo10, rc); }
// Takes the nine-bit code with OE held at 0. OE is the bit just above that code, so setting it
// turns 266 into the ten-bit code 266 + 512 = 778.
constexpr u32 xo31(u32 xo9, u32 rc = 0) { return xoForm(3, 4, 5, 0, xo9, rc); }
// Source register 3, with the eight-bit field mask in bits 12 to 19; crm must not exceed 0xFF or
// it runs into the bits above. The code 144 is shifted by one because the lowest bit is Rc.
constexpr u32 mtcrf(u32 crm) { return 31u << 26 | 3u << 21 | crm << 12 | 144u << 1; }

// Carrying forms all go through addCarry(a, b, carry in), and a subtraction becomes ~A + B + 1:
// with A = 5 and B = 8 that gives 3. The "minus one" forms pass 0xFFFFFFFF as the second operand.
// Rc adds a second line that sets CR0 from the result, so it has to follow the assignment. Rows
// with OE expect no lines and a refusal that names the nine-bit code, mulhw and mulhwu included,
// although their bit is not an overflow bit.
const Case kArithmetic[] = {
    {"add", xo31(266), {"c.r[3] = c.r[4] + c.r[5];"}},
    {"add.", xo31(266, 1), {"c.r[3] = c.r[4] + c.r[5];", "c.rc0(c.r[3]);"}},
    {"addc", xo31(10), {"c.r[3] = c.addCarry(c.r[4], c.r[5], 0);"}},
    {"adde", xo31(138), {"c.r[3] = c.addCarry(c.r[4], c.r[5], c.ca);"}},
    {"addze", xo31(202), {"c.r[3] = c.addCarry(c.r[4], 0u, c.ca);"}},
    {"addme", xo31(234), {"c.r[3] = c.addCarry(c.r[4], 0xFFFFFFFFu, c.ca);"}},
    {"subf", xo31(40), {"c.r[3] = c.r[5] - c.r[4];"}},
    {"subfc", xo31(8), {"c.r[3] = c.addCarry(~c.r[4], c.r[5], 1);"}},
    {"subfe", xo31(136), {"c.r[3] = c.addCarry(~c.r[4], c.r[5], c.ca);"}},
    {"subfze", xo31(200), {"c.r[3] = c.addCarry(~c.r[4], 0u, c.ca);"}},
    {"subfme.", xo31(232, 1), {"c.r[3] = c.addCarry(~c.r[4], 0xFFFFFFFFu, c.ca);", "c.rc0(c.r[3]);"}},
    {"neg", xo31(104), {"c.r[3] = 0u - c.r[4];"}},
    {"mullw", xo31(235), {"c.r[3] = c.r[4] * c.r[5];"}},
    {"mulhw", xo31(75), {"c.r[3] = c.mulhw(c.r[4], c.r[5]);"}},
    {"mulhwu", xo31(11), {"c.r[3] = c.mulhwu(c.r[4], c.r[5]);"}},
    {"divw", xo31(491), {"c.r[3] = c.divw(c.r[4], c.r[5]);"}},
    {"divwu.", xo31(459, 1), {"c.r[3] = c.divwu(c.r[4], c.r[5]);", "c.rc0(c.r[3]);"}},
    {"addo", xoForm(3, 4, 5, 1, 266), {}, "op31 xo266 with OE"},
    {"addo.", xoForm(3, 4, 5, 1, 266, 1), {}, "op31 xo266 with OE"},
    {"subfco", xoForm(3, 4, 5, 1, 8), {}, "op31 xo8 with OE"},
    {"divwuo", xoForm(3, 4, 5, 1, 459), {}, "op31 xo459 with OE"},
    {"mulhw with bit 10", xoForm(3, 4, 5, 1, 75), {}, "op31 xo75 with OE"},
    {"mulhwu with bit 10", xoForm(3, 4, 5, 1, 11), {}, "op31 xo11 with OE"},
};

// Logic forms carry S in the D field and write A: S = 3, A = 4, B = 5.
const Case kLogic[] = {
    {"and", x31(28), {"c.r[4] = c.r[3] & c.r[5];"}},
    {"and S=B", xForm(31, 3, 4, 3, 28), {"c.r[4] = c.r[3] & c.r[3];"}},
    {"andc", x31(60), {"c.r[4] = c.r[3] & ~c.r[5];"}},
    {"or", x31(444), {"c.r[4] = c.r[3] | c.r[5];"}},
    {"mr", xForm(31, 3, 4, 3, 444), {"c.r[4] = c.r[3];"}},
    {"mr.", xForm(31, 3, 4, 3, 444, 1), {"c.r[4] = c.r[3];", "c.rc0(c.r[4]);"}},
    {"orc", x31(412), {"c.r[4] = c.r[3] | ~c.r[5];"}},
    {"orc S=B", xForm(31, 3, 4, 3, 412), {"c.r[4] = c.r[3] | ~c.r[3];"}},
    {"nor", x31(124), {"c.r[4] = ~(c.r[3] | c.r[5]);"}},
    {"not", xForm(31, 3, 4, 3, 124), {"c.r[4] = ~(c.r[3] | c.r[3]);"}},
    {"nand", x31(476), {"c.r[4] = ~(c.r[3] & c.r[5]);"}},
    {"xor", x31(316), {"c.r[4] = c.r[3] ^ c.r[5];"}},
    {"eqv.", x31(284, 1), {"c.r[4] = ~(c.r[3] ^ c.r[5]);", "c.rc0(c.r[4]);"}},
    {"slw", x31(24), {"c.r[4] = c.slw(c.r[3], c.r[5]);"}},
    {"srw", x31(536), {"c.r[4] = c.srw(c.r[3], c.r[5]);"}},
    {"sraw", x31(792), {"c.r[4] = c.sraw(c.r[3], c.r[5]);"}},
    {"srawi 0.", xForm(31, 3, 4, 0, 824, 1), {"c.r[4] = c.sraw(c.r[3], 0u);", "c.rc0(c.r[4]);"}},
    {"srawi 31", xForm(31, 3, 4, 31, 824), {"c.r[4] = c.sraw(c.r[3], 31u);"}},
    {"extsh", x31(922), {"c.r[4] = u32(s32(s16(u16(c.r[3]))));"}},
    {"extsb.", x31(954, 1), {"c.r[4] = u32(s32(s8(u8(c.r[3]))));", "c.rc0(c.r[4]);"}},
    {"cntlzw", x31(26), {"c.r[4] = c.cntlzw(c.r[3]);"}},
};

// The CR field is the upper three bits of the D field, so 24 selects cr6 and 28 selects cr7; the L
// bit (D = 1) and Rc leave the text unchanged. The trap condition is a sum of bits: 16 signed
// less, 8 signed greater, 4 equal, 2 unsigned less, 1 unsigned greater. So 24 joins the two signed
// tests, 31 needs no test and 0 gives no line without being a refusal. The trap receives the
// address of the guest word.
const Case kCompareAndTrap[] = {
    {"cmp cr0", xForm(31, 0, 4, 5, 0), {"c.cmps(0, s32(c.r[4]), s32(c.r[5]));"}},
    {"cmp cr0 L", xForm(31, 1, 4, 5, 0), {"c.cmps(0, s32(c.r[4]), s32(c.r[5]));"}},
    {"cmp cr6 Rc", xForm(31, 24, 4, 5, 0, 1), {"c.cmps(6, s32(c.r[4]), s32(c.r[5]));"}},
    {"cmpl cr7", xForm(31, 28, 4, 5, 32), {"c.cmpu(7, c.r[4], c.r[5]);"}},
    {"tw 0", xForm(31, 0, 4, 5, 4), {}},
    {"tw 31", xForm(31, 31, 4, 5, 4), {"c.trap(0x80001234u);"}},
    {"tw 4", xForm(31, 4, 4, 5, 4), {"if (c.r[4] == c.r[5]) c.trap(0x80001234u);"}},
    {"tw 24", xForm(31, 24, 4, 5, 4), {"if (s32(c.r[4]) < s32(c.r[5]) || s32(c.r[4]) > s32(c.r[5])) c.trap(0x80001234u);"}},
    {"tw 3", xForm(31, 3, 4, 5, 4), {"if (c.r[4] < c.r[5] || c.r[4] > c.r[5]) c.trap(0x80001234u);"}},
};

// Base field 0 drops out of the address in the plain forms but names c.r[0] in the update forms,
// as with displacements. The reservation is not modelled: lwarx is a plain load, and stwcx stores
// without a condition and sets CR0 to 2 (equal, meaning success) plus the SO bit, whether or not
// Rc is set. Update loads write the base before the target, update stores write it last.
const Case kIndexed[] = {
    {"lwzx", x31(23), {"c.r[3] = rd32((c.r[4] + c.r[5]));"}},
    {"lwzx A=0", xForm(31, 3, 0, 5, 23), {"c.r[3] = rd32(c.r[5]);"}},
    {"lwzx Rc", x31(23, 1), {"c.r[3] = rd32((c.r[4] + c.r[5]));"}},
    {"lwarx", x31(20), {"c.r[3] = rd32((c.r[4] + c.r[5]));"}},
    {"lbzx", x31(87), {"c.r[3] = rd8((c.r[4] + c.r[5]));"}},
    {"lhzx", x31(279), {"c.r[3] = rd16((c.r[4] + c.r[5]));"}},
    {"lhax", x31(343), {"c.r[3] = u32(s32(s16(u16(rd16((c.r[4] + c.r[5]))))));"}},
    {"lwbrx", x31(534), {"c.r[3] = bswap32(rd32((c.r[4] + c.r[5])));"}},
    {"lhbrx", x31(790), {"c.r[3] = bswap16(u16(rd16((c.r[4] + c.r[5]))));"}},
    {"lfsx", x31(535), {"c.f[3] = c.ps1[3] = rdf32((c.r[4] + c.r[5]));"}},
    {"lfdx A=0", xForm(31, 3, 0, 5, 599), {"c.f[3] = rdf64(c.r[5]);"}},
    {"stwx", x31(151), {"wr32((c.r[4] + c.r[5]), c.r[3]);"}},
    {"stwcx.", x31(150, 1), {"wr32((c.r[4] + c.r[5]), c.r[3]);", "c.cr[0] = u8(2 | c.so);"}},
    {"stwcx Rc=0", x31(150), {"wr32((c.r[4] + c.r[5]), c.r[3]);", "c.cr[0] = u8(2 | c.so);"}},
    {"stbx", x31(215), {"wr8((c.r[4] + c.r[5]), c.r[3]);"}},
    {"sthx A=0", xForm(31, 3, 0, 5, 407), {"wr16(c.r[5], c.r[3]);"}},
    {"stwbrx", x31(662), {"wr32((c.r[4] + c.r[5]), bswap32(c.r[3]));"}},
    {"sthbrx", x31(918), {"wr16((c.r[4] + c.r[5]), bswap16(u16(c.r[3])));"}},
    {"stfsx", x31(663), {"wrf32((c.r[4] + c.r[5]), c.f[3]);"}},
    {"stfdx", x31(727), {"wrf64((c.r[4] + c.r[5]), c.f[3]);"}},
    {"stfiwx", x31(983), {"wr32((c.r[4] + c.r[5]), u32(bits64(c.f[3])));"}},
    {"lwzux", x31(55), {"{ const u32 ea = c.r[4] + c.r[5]; c.r[4] = ea; c.r[3] = rd32(ea); }"}},
    {"lwzux A=0", xForm(31, 3, 0, 5, 55), {"{ const u32 ea = c.r[0] + c.r[5]; c.r[0] = ea; c.r[3] = rd32(ea); }"}},
    {"lwzux A=D", xForm(31, 3, 3, 5, 55), {"{ const u32 ea = c.r[3] + c.r[5]; c.r[3] = ea; c.r[3] = rd32(ea); }"}},
    {"lbzux", x31(119), {"{ const u32 ea = c.r[4] + c.r[5]; c.r[4] = ea; c.r[3] = rd8(ea); }"}},
    {"lhzux", x31(311), {"{ const u32 ea = c.r[4] + c.r[5]; c.r[4] = ea; c.r[3] = rd16(ea); }"}},
    {"lhaux", x31(375), {"{ const u32 ea = c.r[4] + c.r[5]; c.r[4] = ea; c.r[3] = u32(s32(s16(u16(rd16(ea))))); }"}},
    {"lfsux", x31(567), {"{ const u32 ea = c.r[4] + c.r[5]; c.r[4] = ea; c.f[3] = c.ps1[3] = rdf32(ea); }"}},
    {"lfdux", x31(631), {"{ const u32 ea = c.r[4] + c.r[5]; c.r[4] = ea; c.f[3] = rdf64(ea); }"}},
    {"stwux", x31(183), {"{ const u32 ea = c.r[4] + c.r[5]; wr32(ea, c.r[3]); c.r[4] = ea; }"}},
    {"stbux", x31(247), {"{ const u32 ea = c.r[4] + c.r[5]; wr8(ea, c.r[3]); c.r[4] = ea; }"}},
    {"sthux", x31(439), {"{ const u32 ea = c.r[4] + c.r[5]; wr16(ea, c.r[3]); c.r[4] = ea; }"}},
    {"stfsux", x31(695), {"{ const u32 ea = c.r[4] + c.r[5]; wrf32(ea, c.f[3]); c.r[4] = ea; }"}},
    {"stfdux", x31(759), {"{ const u32 ea = c.r[4] + c.r[5]; wrf64(ea, c.f[3]); c.r[4] = ea; }"}},
};

// A byte count of 0 stands for 32 in the string forms, and base field 0 becomes the literal 0u.
// The mcrxr text copies SO, OV and CA into bits 3, 2 and 1 of the CR field before it clears them,
// so the order of its statements matters. Special registers 912 to 919 map to gqr[n - 912], so 914
// is gqr[2]; the rows for 911 and 920 check that both neighbours go to the general accessor. Of
// the time base rows, just 269 reads the high half.
const Case kStringsAndMoves[] = {
    {"lswi A=0 NB=0", xForm(31, 3, 0, 0, 597), {"c.lswi(3, 0u, 32);"}},
    {"lswi", xForm(31, 5, 4, 7, 597), {"c.lswi(5, c.r[4], 7);"}},
    {"stswi", xForm(31, 5, 4, 31, 725), {"c.stswi(5, c.r[4], 31);"}},
    {"stswi A=0 NB=0", xForm(31, 5, 0, 0, 725), {"c.stswi(5, 0u, 32);"}},
    {"mfcr", x31(19), {"c.r[3] = c.getCr();"}},
    {"mtcrf 0x42", mtcrf(0x42), {"c.mtcrf(0x42u, c.r[3]);"}},
    {"mtcrf 0", mtcrf(0), {"c.mtcrf(0x0u, c.r[3]);"}},
    {"mtcrf 0xFF", mtcrf(0xFF), {"c.mtcrf(0xFFu, c.r[3]);"}},
    {"mcrxr cr3", xForm(31, 3 << 2, 0, 0, 512),
     {"c.cr[3] = u8(c.so << 3 | c.ov << 2 | c.ca << 1); c.so = c.ov = c.ca = 0;"}},
    {"mfmsr", x31(83), {"c.r[3] = c.msr;"}},
    {"mtmsr", x31(146), {"c.mtmsr(c.r[3]);"}},
    {"mfxer", sprForm(339, 3, 1), {"c.r[3] = c.getXer();"}},
    {"mflr", sprForm(339, 3, 8), {"c.r[3] = c.lr;"}},
    {"mfctr", sprForm(339, 3, 9), {"c.r[3] = c.ctr;"}},
    {"mfspr GQR0", sprForm(339, 3, 912), {"c.r[3] = c.gqr[0];"}},
    {"mfspr GQR7", sprForm(339, 3, 919), {"c.r[3] = c.gqr[7];"}},
    {"mfspr 920", sprForm(339, 3, 920), {"c.r[3] = c.mfspr(920);"}},
    {"mfspr DEC", sprForm(339, 3, 22), {"c.r[3] = c.mfspr(22);"}},
    {"mtxer", sprForm(467, 3, 1), {"c.setXer(c.r[3]);"}},
    {"mtlr", sprForm(467, 3, 8), {"c.lr = c.r[3];"}},
    {"mtctr", sprForm(467, 3, 9), {"c.ctr = c.r[3];"}},
    {"mtspr GQR2", sprForm(467, 3, 914), {"c.gqr[2] = c.r[3];"}},
    {"mtspr 911", sprForm(467, 3, 911), {"c.mtspr(911, c.r[3]);"}},
    {"mtspr SRR0", sprForm(467, 3, 26), {"c.mtspr(26, c.r[3]);"}},
    {"mftb TBL", sprForm(371, 3, 268), {"c.r[3] = c.timebaseLo();"}},
    {"mftb TBU", sprForm(371, 3, 269), {"c.r[3] = c.timebaseHi();"}},
    {"mftb other", sprForm(371, 3, 284), {"c.r[3] = c.timebaseLo();"}},
};

// Cache and synchronisation forms leave a comment line, which keeps them apart from a refused word
// with no lines at all. The dcbz form is the exception, since it changes memory that the guest can
// read back. Refused rows carry the ten-bit code in their text.
const Case kCacheAndRefused[] = {
    {"dcbst", x31(54), {"// cache/sync"}},
    {"dcbf", x31(86), {"// cache/sync"}},
    {"dcbtst", x31(246), {"// cache/sync"}},
    {"dcbt", x31(278), {"// cache/sync"}},
    {"tlbie", x31(306), {"// cache/sync"}},
    {"dcbi", x31(470), {"// cache/sync"}},
    {"tlbsync", x31(566), {"// cache/sync"}},
    {"sync", x31(598), {"// cache/sync"}},
    {"eieio", x31(854), {"// cache/sync"}},
    {"icbi", x31(982), {"// cache/sync"}},
    {"dcbz", xForm(31, 0, 4, 5, 1014), {"c.dcbz((c.r[4] + c.r[5]));"}},
    {"dcbz A=0", xForm(31, 0, 0, 5, 1014), {"c.dcbz(c.r[5]);"}},
    {"lswx", x31(533), {}, "op31 xo533"},
    {"stswx", x31(661), {}, "op31 xo661"},
    {"mfsr", x31(595), {}, "op31 xo595"},
    {"mfsrin", x31(659), {}, "op31 xo659"},
    {"mtsr", x31(210), {}, "op31 xo210"},
    {"mtsrin", x31(242), {}, "op31 xo242"},
    {"eciwx", x31(310), {}, "op31 xo310"},
    {"ecowx", x31(438), {}, "op31 xo438"},
    {"unknown", x31(1), {}, "op31 xo1"},
    {"unknown high", x31(1023), {}, "op31 xo1023"},
};

// Takes a pointer range because the tables differ in length.
void expectTable(const Image& img, const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) expectCase(img.dol(c->word, zprrc::emitOp31), *c);
}

// Expands to two arguments, so it works inside a call; t must be a real array, as std::begin does
// not take a plain pointer.
#define TABLE(t) std::begin(t), std::end(t)

// The temporary Image lives until the whole call has ended, so the reference in expectTable stays
// valid throughout the loop.
TEST(TranslateIntOp31, Arithmetic) { expectTable(Image(), TABLE(kArithmetic)); }
TEST(TranslateIntOp31, LogicShiftsExtensionCount) { expectTable(Image(), TABLE(kLogic)); }
TEST(TranslateIntOp31, ComparesAndTrap) { expectTable(Image(), TABLE(kCompareAndTrap)); }
TEST(TranslateIntOp31, IndexedLoadsAndStores) { expectTable(Image(), TABLE(kIndexed)); }
TEST(TranslateIntOp31, StringsAndRegisterMoves) { expectTable(Image(), TABLE(kStringsAndMoves)); }
TEST(TranslateIntOp31, CacheFormsAndRefusals) { expectTable(Image(), TABLE(kCacheAndRefused)); }

// Over all 1024 ten-bit codes: exactly 84 forms are translated, every OE variant of an
// arithmetic form is refused with its nine-bit code, and the rest with the ten-bit code.
TEST(TranslateIntOp31, TranslatedFormsAndRefusalTexts) {
    Image img;
    // The nine-bit codes whose OE variants get the refusal text of their own. An arithmetic form
    // added to the translator belongs here too, or its variant is held to the plain ten-bit text.
    const u32 arith[] = {266, 10, 138, 202, 234, 40, 8, 136, 200, 232, 104, 235, 75, 11, 491, 459};
    u32 translated = 0;
    for (u32 xo = 0; xo < 1024; ++xo) {
        // The registers stay 3, 4 and 5 and Rc stays 0, so the sweep varies nothing but the code.
        const Translation t = img.dol(x31(xo), zprrc::emitOp31);
        // The range test comes first so that the unsigned subtraction cannot wrap for codes below
        // 512. For example, 778 - 512 = 266 is in the list, so 778 is the OE variant of add.
        const bool oeVariant = xo >= 512 && std::count(std::begin(arith), std::end(arith), xo - 512);
        if (oeVariant) {
            EXPECT_EQ(t.refusal, zprrc::format("op31 xo%u with OE", xo - 512)) << xo;
        } else if (!t.refusal.empty()) {
            // Any other refused code must name itself in full, so a form refused for another
            // reason fails here.
            EXPECT_EQ(t.refusal, zprrc::format("op31 xo%u", xo)) << xo;
        } else {
            // An empty refusal is what counts as translated, not the presence of lines, since a
            // form such as tw 0 translates to none.
            ++translated;
        }
    }
    // The exact total catches a form lost or gained without notice; it has to change along with
    // the set of translated forms.
    EXPECT_EQ(translated, 84u);
}

}  // namespace
