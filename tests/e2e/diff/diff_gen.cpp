// Writes the instruction-level differential program: from a seed, many test cases of one
// random instruction each (a form from the whitelist below with random fields), with an input
// record of all general and floating-point registers, CR, XER and CTR. The same object runs
// translated in zprx and natively under qemu-ppc; diff_driver.c prints what each case changed.
//
// With --paired it writes the second program: paired-single, quantized and FPSCR forms, which
// qemu-ppc cannot run, with the paired slots, GQRs and FPSCR in the record; that program runs
// translated and in the runtime's interpreter, and the two must agree.
//
// Usage: diff_gen [--paired] <seed> <first case> <count> <out.s> [exclusions.txt]
// Every random draw is its own statement, so a seed gives the same cases with any compiler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// What the comparison leaves out, and why. Rows marked "left out" are forms the whitelist does
// not hold; the others are masks the generator puts on single cases.
struct Exclusion {
    // The three strings are written as one tab-separated line by writeExclusions, so a text added
    // here must hold no tab or line break.
    const char* what;
    const char* handling;
    const char* reason;
};


// Documentation for the reader of a comparison: makeCase does not consult it. What really leaves a
// form out is its absence from the add...Forms tables, and the single-case masks are set in
// maskDivide, maskReciprocalOfZero and the fctiw branch of addFloatForms. A change there needs the
// matching row changed here by hand.
constexpr Exclusion kExclusions[] = {
    {"mffs, mtfsf, mtfsfi, mtfsb0, mtfsb1, mcrfs", "left out; the paired program runs them against the interpreter",
     "the FPSCR is a plain word here that arithmetic never updates; qemu sets its status bits, and "
     "a move to the FPSCR could leave round-to-nearest, where qemu deliberately differs"},
    {"floating-point record forms (Rc = 1)", "left out; the paired program runs them against the interpreter",
     "they copy the FPSCR's exception summary into cr1"},
    {"NaN results in floating-point registers", "compared as NaN-ness only",
     "default NaN patterns and sign differ between the host and the processor"},
    {"fctiw, fctiwz", "low word of the target only", "the high word of the result is undefined on the processor"},
    {"single-precision forms (opcode 59), frsp", "inputs exactly representable as singles",
     "on other inputs the double result is rounded to single a second time, where the processor rounds once"},
    {"divw, divwu by zero, divw of 0x80000000 by -1", "target and cr0 not compared",
     "the quotient is undefined on the processor"},
    {"fres of a zero", "target not compared",
     "qemu-ppc gives a finite value of the zero's sign; the processor gives the infinity"},
    {"XER", "inputs and comparison within SO, OV, CA and the byte count (0xE000007F)",
     "the other bits are reserved"},
    {"OE forms", "left out", "the translator keeps no overflow state and refuses them"},
    {"b, bl, bcctr, the link forms of bc and bclr, mtlr, mflr, sc, tw, twi", "left out",
     "they change the test's own control flow; bc and bclr run with LK = 0 around a marker instruction"},
    {"mfmsr, mtmsr, other special registers", "left out", "supervisor state that qemu-ppc's user mode does not have"},
    {"mftb", "left out", "the time base moves"},
    {"paired singles and quantized loads and stores", "left out; the paired program runs them against the interpreter",
     "qemu-ppc has no paired singles"},
    {"fsqrt, fsqrts", "left out; the paired program runs them against the interpreter",
     "the 750 has no square-root instruction: qemu-ppc -cpu 750 refuses it"},
    {"stwcx., lwarx", "left out", "no reservation is kept: stwcx. always succeeds"},
    {"lswi, stswi, lswx, stswx, lmw and stmw over r1", "left out", "the register range would take the stack register"},
    {"stfs, stfsx, stfsu, stfsux", "inputs exactly representable as singles",
     "the processor stores other values differently from a plain rounding"},
    {"memory forms", "addresses inside the 128-byte scratch block, aligned to the access size",
     "the block is the only memory both runs fill the same way before each case"},
    {"r1 in any register field", "never chosen", "it holds the stack of the test itself"},
};

// The inputs of one case as the generator holds them. It is not dumped as it stands: writeProgram
// emits it field by field in the order of the driver's Record, so a change of layout has to be
// made in the driver's struct and in writeProgram together.
struct Record {
    u32 r[32];
    // pad fills the four words up to 16 bytes. With 128 bytes of general registers before them,
    // the 64-bit floats start at offset 144, a multiple of 8, so the driver's compiler inserts no
    // gap that the emitted words would lack.
    u32 cr, xer, ctr, pad;
    u64 f[32];
    // ps1 holds raw single-precision bit patterns, unlike f, whose entries stay doubles here and
    // are narrowed by singleBits when the paired program is written.
    u32 ps1[32], gqr[8], fpscr;  // the paired program's part; f holds singles there
};

// Memory forms address the driver's scratch block: registers marked in scratchRel hold an
// offset from diff_scratch, resolved by the linker. marker, when set, is a second instruction
// after the first (the one a branch may skip).
constexpr u32 kScratchSize = 128;

// One test: an instruction word, its printed text, the masks for the driver and the input record.
// A form's callbacks fill the word and text, makeCase fills the record, and writeProgram turns the
// whole into assembler data.
struct Case {
    // A marker of 0 means there is none, and writeProgram then emits just the one instruction
    // before the return.
    u32 word = 0, marker = 0;
    std::string text;
    // In the register masks bit n stands for register n, counted from the low end, while crSkip is
    // laid over the CR word itself, so cr0 is its top four bits. The driver's paired build does
    // not read the two fpr masks. A bit in scratchRel makes writeProgram emit that register as
    // diff_scratch plus its value.
    u32 gprSkip = 0, crSkip = 0, fprLowOnly = 0, fprSkip = 0, scratchRel = 0;
    Record in{};
};

// The source of random fields and values. Its value methods mix chosen edge cases with small and
// fully random numbers, since uniformly random words would rarely meet a zero, a sign limit or a
// shift count near 32.
class Gen {
public:
    // One seed starts one stream for the whole batch, so the cases depend on the exact sequence of
    // calls made on this object.
    explicit Gen(u32 seed) : rng_(seed) {}

    // mt19937's sequence is fixed by the standard; the distributions' algorithms are not.
    u32 below(u32 n) { return u32(rng_()) % n; }
    // Keeps the low n bits of one draw: bits(5) gives 0 to 31. Widths of 32 and more take the draw
    // whole, because shifting a 32-bit 1 by 32 is undefined.
    u32 bits(u32 n) { return n >= 32 ? u32(rng_()) : u32(rng_()) & ((1u << n) - 1); }
    bool coin() { return below(2) != 0; }

    // A general register field: any register but r1.
    u32 gprField() {
        // below(31) gives 0 to 30, and the forbidden 1 is replaced by the 31 that the range lacks.
        // Each of the 31 allowed registers is thus equally likely, at the cost of a single draw
        // and no retry.
        u32 r = below(31);
        return r == 1 ? 31 : r;
    }

    // Picks one of four kinds of value with equal chance. makeCase may call it again for the same
    // register when the result falls in the range that looksLikeCode rejects.
    u32 gprValue() {
        // Limits of the signed 16-bit and 32-bit ranges, where carries and sign extension change,
        // and counts around 31, 32 and 63, where the shift instructions change behaviour.
        static constexpr u32 kSpecial[] = {0, 1, 2, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF, 0x8000, 0x7FFF,
                                           0xFFFF8000, 0x10000, 31, 32, 33, 63, 0xAAAAAAAA, 0x55555555};
        switch (below(4)) {
        case 0: return kSpecial[below(sizeof kSpecial / sizeof kSpecial[0])];
        // 0 to 69, so that registers used as shift counts often hold a useful amount, including
        // some beyond 63.
        case 1: return below(70);
        // The negative counterpart, -1 to -70: a draw of 0 gives 0xFFFFFFFF.
        case 2: return u32(-s32(below(70) + 1));
        default: return bits(32);
        }
    }

    // Returns the bit pattern, not a double, so that the exact bits reach the output file. It is
    // used for forms marked FpInputs::Any; forms that need inputs without a second rounding go
    // through singleValue.
    u64 doubleValue() {
        static constexpr u64 kSpecial[] = {
            0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000,
            0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0x7FF4000000000000,
            0x0000000000000001, 0x800FFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF, 0x41DFFFFFFFC00000,
            0xC1E0000000000000, 0x41E0000000000000, 0x4004000000000000, 0x400C000000000000,
            0x3FE0000000000000, 0xBFE8000000000000, 0x3FD5555555555555};
        switch (below(3)) {
        case 0: return kSpecial[below(sizeof kSpecial / sizeof kSpecial[0])];
        // A signed 32-bit integer divided by a power of two from 1 to 2^19. The quotient is exact,
        // since a double's 53-bit significand holds the integer and the division just moves the
        // exponent; 3 over 2 gives 1.5.
        case 1: return asBits(double(s32(bits(32))) / double(1u << below(20)));
        // Any 64-bit pattern at all, so the exponents spread over the whole range and NaNs can
        // turn up here too.
        default: return u64(bits(32)) << 32 | bits(32);
        }
    }

    // A double exactly representable as a single, specials included.
    u64 singleValue() {
        // Written as float literals and widened in the case below, which keeps each of them
        // exactly representable as a single.
        static constexpr float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f, 1e30f, -1e-30f, 1.4e-45f,
                                             3.40282347e38f, 1.17549435e-38f, 16777215.0f};
        switch (below(4)) {
        case 0: return asBits(double(kSpecial[below(sizeof kSpecial / sizeof kSpecial[0])]));
        // An integer from -32768 to 32767 over a power of two from 1 to 2^11. A single's 24-bit
        // significand holds it exactly: a draw of 32771 gives 3, and divided by 2 that is 1.5.
        case 1: return asBits(double(float(s32(bits(16)) - 32768) / float(1u << below(12))));
        case 2: {  // infinities and NaNs as singles widen them
            static constexpr u32 kPatterns[] = {0x7F800000, 0xFF800000, 0x7FC00000, 0x7FA00000};
            return asBits(double(asFloat(kPatterns[below(4)])));
        }
        default: {
            u32 w = bits(32);
            // An exponent field of all ones would mean an infinity or a NaN. Flipping its top bit
            // leaves a normal exponent and keeps the sign and fraction: 0x7F800001 becomes
            // 0x3F800001.
            if ((w & 0x7F800000) == 0x7F800000) w ^= 0x40000000;  // keep random patterns finite
            return asBits(double(asFloat(w)));
        }
        }
    }

    // memcpy copies the representation without the aliasing violation that a pointer cast would
    // be; asFloat does the same in the other direction.
    static u64 asBits(double d) {
        u64 b;
        std::memcpy(&b, &d, 8);
        return b;
    }
    static float asFloat(u32 w) {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }

private:
    using s32 = std::int32_t;
    // Shared by all cases of a batch. Adding, removing or reordering a draw anywhere changes the
    // cases that follow it for the same seed, and a reported case number then no longer names the
    // same test.
    std::mt19937 rng_;
};

// Tells makeCase which generator fills the floating-point registers. The choice covers all 32 of
// them, not just the operands, because the form's register fields may name any one.
enum class FpInputs { Any, Single };

// One whitelisted form: writes the word and its text and may mask parts of the case.
struct Form {
    const char* name;
    FpInputs inputs;
    // Runs before the record is filled. It may set the word, text, marker and masks, but a value
    // it put into the record would be overwritten by the random ones.
    std::function<void(Gen&, Case&)> make;
    // Runs once the registers are random, for forms that must then pin some of them, such as a
    // base address. Such a form leaves its text to this step too, because the step may still
    // change the word that the text quotes.
    std::function<void(Gen&, Case&)> fixInputs = nullptr;  // after the random record
};

// The immediate is cut to 16 bits, so a negative one can be passed as it is; the other fields must
// already fit. dForm(14, 3, 3, 1) gives 0x38630001.
u32 dForm(u32 op, u32 d, u32 a, u32 imm) { return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF); }
// xo is the ten-bit extended opcode above the Rc bit. Opcode 31 with fields 3, 4, 5, xo 266 and rc
// 0 gives 0x7C642A14, an add of r4 and r5 into r3.
u32 xForm(u32 op, u32 d, u32 a, u32 b, u32 xo, u32 rc) { return op << 26 | d << 21 | a << 16 | b << 11 | xo << 1 | rc; }
// The five-bit xo leaves room for the third operand c at bit 6. The Rc bit stays 0, and callers
// that want a record form OR a 1 into the result.
u32 aForm(u32 op, u32 d, u32 a, u32 b, u32 c, u32 xo) { return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo << 1; }

// Eight digits with leading zeros, so the word in a printed case can be matched directly with the
// one in the generated assembler.
std::string hex(u32 w) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", w);
    return buf;
}

// Quotes c.word, so it has to be called after the word is complete. A record form gets the
// assembler's dot, as in "add. " before the digits.
void name(Case& c, const char* mnemonic, bool rc) { c.text = std::string(mnemonic) + (rc ? ". " : " ") + hex(c.word); }

// D-form arithmetic, logic and compares with an immediate.
void addImmediateForms(std::vector<Form>& forms) {
    struct Imm {
        const char* name;
        u32 op;
    };
    // andi. and andis. carry their dot in the name because they have no form without it, and
    // addic. is an opcode of its own, so no Rc bit is drawn for this table.
    static constexpr Imm kImm[] = {{"mulli", 7},  {"subfic", 8}, {"addic", 12}, {"addic.", 13}, {"addi", 14},
                                   {"addis", 15}, {"ori", 24},   {"oris", 25},  {"xori", 26},   {"xoris", 27},
                                   {"andi.", 28}, {"andis.", 29}};
    // f is captured by value in the lambda below, as the reference would dangle once this function
    // has returned and the forms are still in use.
    for (const Imm& f : kImm)
        forms.push_back({f.name, FpInputs::Any, [f](Gen& g, Case& c) {
                             // Initialisers in one declaration run from left to right, which fixes
                             // the order of the draws; as arguments of one call their order would
                             // be open. In the logical forms the first field is the source and the
                             // second the target, and gprField keeps r1 out of both.
                             const u32 d = g.gprField(), a = g.gprField(), imm = g.bits(16);
                             c.word = dForm(f.op, d, a, imm);
                             c.text = std::string(f.name) + " " + hex(c.word);
                         }});
    forms.push_back({"cmpi/cmpli", FpInputs::Any, [](Gen& g, Case& c) {
                         const u32 op = g.coin() ? 11 : 10;
                         const u32 crf = g.below(8), a = g.gprField(), imm = g.bits(16);
                         // The CR field number takes the upper three bits of the five-bit slot.
                         // The two bits below, the L bit among them, stay 0: field 5 is encoded as
                         // 20.
                         c.word = dForm(op, crf << 2, a, imm);
                         c.text = std::string(op == 11 ? "cmpi " : "cmpli ") + hex(c.word);
                     }});
}

void addRotateForms(std::vector<Form>& forms) {
    struct Rot {
        const char* name;
        u32 op;
    };
    static constexpr Rot kRot[] = {{"rlwimi", 20}, {"rlwinm", 21}, {"rlwnm", 23}};
    for (const Rot& f : kRot)
        forms.push_back({f.name, FpInputs::Any, [f](Gen& g, Case& c) {
                             const u32 rc = g.coin();
                             // rlwnm takes its count from a register, so the slot must avoid r1.
                             // The other two hold the count itself, where 1 is as good as any
                             // number.
                             const u32 sh = f.op == 23 ? g.gprField() : g.bits(5);
                             const u32 s = g.gprField(), a = g.gprField(), mb = g.bits(5), me = g.bits(5);
                             // Assembled by hand because the two mask bounds occupy bits that
                             // neither dForm nor xForm has fields for. mb may be greater than me,
                             // which gives a mask that wraps around.
                             c.word = f.op << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1 | rc;
                             name(c, f.name, rc);
                         }});
}

// Integer instructions under primary opcode 31. The memory forms that share this opcode are added
// by addMemoryForms, since they need their registers to point into the scratch block.
void addOp31Forms(std::vector<Form>& forms) {
    struct Arith {
        const char* name;
        u32 xo;
        bool oneOperand;
    };
    // These extended opcodes are below 512, which leaves the OE bit of the word clear, as the
    // translator refuses the overflow forms.
    static constexpr Arith kArith[] = {
        {"add", 266, false},   {"addc", 10, false},  {"adde", 138, false},  {"addze", 202, true},
        {"addme", 234, true},  {"subf", 40, false},  {"subfc", 8, false},   {"subfe", 136, false},
        {"subfze", 200, true}, {"subfme", 232, true}, {"neg", 104, true},   {"mullw", 235, false},
        {"mulhw", 75, false},  {"mulhwu", 11, false}, {"divw", 491, false}, {"divwu", 459, false}};
    for (const Arith& f : kArith)
        forms.push_back({f.name, FpInputs::Any, [f](Gen& g, Case& c) {
                             const u32 rc = g.coin(), d = g.gprField(), a = g.gprField();
                             // Forms with one operand have no rB, and its bits have to be 0. No
                             // draw is made for them, so they use up less of the random stream
                             // than the others.
                             const u32 b = f.oneOperand ? 0 : g.gprField();
                             c.word = xForm(31, d, a, b, f.xo, rc);
                             name(c, f.name, rc);
                         }});
    struct Logic {
        const char* name;
        u32 xo;
        bool oneOperand;
    };
    static constexpr Logic kLogic[] = {
        {"and", 28, false},  {"andc", 60, false}, {"or", 444, false},  {"orc", 412, false},  {"nor", 124, false},
        {"nand", 476, false}, {"xor", 316, false}, {"eqv", 284, false}, {"slw", 24, false},  {"srw", 536, false},
        {"sraw", 792, false}, {"srawi", 824, false}, {"extsh", 922, true}, {"extsb", 954, true}, {"cntlzw", 26, true}};
    for (const Logic& f : kLogic)
        forms.push_back({f.name, FpInputs::Any, [f](Gen& g, Case& c) {
                             const u32 rc = g.coin();
                             // srawi, xo 824, keeps a shift count in this slot, so all 32 values
                             // are allowed there; otherwise it names a register and r1 must be
                             // avoided.
                             const u32 b = f.oneOperand ? 0 : f.xo == 824 ? g.bits(5) : g.gprField();
                             // The logical forms read the first register slot and write the
                             // second, the reverse of the arithmetic table above.
                             const u32 sReg = g.gprField(), a = g.gprField();
                             c.word = xForm(31, sReg, a, b, f.xo, rc);
                             name(c, f.name, rc);
                         }});
    forms.push_back({"cmp/cmpl", FpInputs::Any, [](Gen& g, Case& c) {
                         const u32 xo = g.coin() ? 0 : 32;
                         const u32 crf = g.below(8), a = g.gprField(), b = g.gprField();
                         c.word = xForm(31, crf << 2, a, b, xo, 0);
                         c.text = std::string(xo ? "cmpl " : "cmp ") + hex(c.word);
                     }});
    forms.push_back({"mfcr", FpInputs::Any, [](Gen& g, Case& c) {
                         c.word = xForm(31, g.gprField(), 0, 0, 19, 0);
                         c.text = "mfcr " + hex(c.word);
                     }});
    forms.push_back({"mtcrf", FpInputs::Any, [](Gen& g, Case& c) {
                         const u32 sReg = g.gprField(), crm = g.bits(8);
                         // Built by hand because the eight-bit field mask at bit 12 straddles the
                         // slots that xForm uses for a and b. A mask of 0 is possible and selects
                         // no CR field.
                         c.word = 31u << 26 | sReg << 21 | crm << 12 | 144u << 1;
                         c.text = "mtcrf " + hex(c.word);
                     }});
    forms.push_back({"mcrxr", FpInputs::Any, [](Gen& g, Case& c) {
                         c.word = xForm(31, g.below(8) << 2, 0, 0, 512, 0);
                         c.text = "mcrxr " + hex(c.word);
                     }});
    // mfspr and mtspr of XER (1) and CTR (9); the SPR field holds the number's halves swapped.
    forms.push_back({"mfspr/mtspr xer, ctr", FpInputs::Any, [](Gen& g, Case& c) {
                         const u32 spr = g.coin() ? 1 : 9, xo = g.coin() ? 339 : 467;
                         // Both numbers are below 32, so after the swap the number sits in the
                         // upper half at bit 16 and the lower half is 0: CTR is encoded as 9 <<
                         // 16.
                         c.word = 31u << 26 | g.gprField() << 21 | (spr << 5) << 11 | xo << 1;
                         c.text = std::string(xo == 339 ? "mfspr " : "mtspr ") + hex(c.word);
                     }});
}

void addCrForms(std::vector<Form>& forms) {
    struct Cr {
        const char* name;
        u32 xo;
    };
    static constexpr Cr kCr[] = {{"crand", 257}, {"crandc", 129}, {"creqv", 289}, {"crnand", 225},
                                 {"crnor", 33},  {"cror", 449},   {"crorc", 417}, {"crxor", 193}};
    for (const Cr& f : kCr)
        forms.push_back({f.name, FpInputs::Any, [f](Gen& g, Case& c) {
                             // These are CR bit numbers, not registers, so all 32 values are
                             // allowed and the target may be one of the sources.
                             const u32 d = g.bits(5), a = g.bits(5), b = g.bits(5);
                             c.word = xForm(19, d, a, b, f.xo, 0);
                             c.text = std::string(f.name) + " " + hex(c.word);
                         }});
    forms.push_back({"mcrf", FpInputs::Any, [](Gen& g, Case& c) {
                         const u32 d = g.below(8), sField = g.below(8);
                         // Both CR field numbers are moved up two bits to fill the top of their
                         // slots, as in the compares; the extended opcode is 0.
                         c.word = xForm(19, d << 2, sField << 2, 0, 0, 0);
                         c.text = "mcrf " + hex(c.word);
                     }});
}

void addFloatForms(std::vector<Form>& forms) {
    struct Arith {
        const char* name;
        u32 op, xo;
        // A slot that the form does not read must be 0 in the instruction, so the maker below
        // draws a register just for the flagged ones. fmul for example reads a and c and leaves b
        // at 0.
        bool a, b, c;  // which operand fields the form reads
        FpInputs inputs;
    };
    // The opcode 59 rows are marked Single. With such inputs the double result needs one rounding
    // to single, as on the processor, and the comparison stays exact.
    static constexpr Arith kArith[] = {
        {"fdiv", 63, 18, true, true, false, FpInputs::Any},     {"fsub", 63, 20, true, true, false, FpInputs::Any},
        {"fadd", 63, 21, true, true, false, FpInputs::Any},     {"fsel", 63, 23, true, true, true, FpInputs::Any},
        {"frsqrte", 63, 26, false, true, false, FpInputs::Any},
        {"fmul", 63, 25, true, false, true, FpInputs::Any},     {"fmsub", 63, 28, true, true, true, FpInputs::Any},
        {"fmadd", 63, 29, true, true, true, FpInputs::Any},     {"fnmsub", 63, 30, true, true, true, FpInputs::Any},
        {"fnmadd", 63, 31, true, true, true, FpInputs::Any},    {"fdivs", 59, 18, true, true, false, FpInputs::Single},
        {"fsubs", 59, 20, true, true, false, FpInputs::Single}, {"fadds", 59, 21, true, true, false, FpInputs::Single},
        {"fres", 59, 24, false, true, false, FpInputs::Single}, {"fmuls", 59, 25, true, false, true, FpInputs::Single},
        {"fmsubs", 59, 28, true, true, true, FpInputs::Single}, {"fmadds", 59, 29, true, true, true, FpInputs::Single},
        {"fnmsubs", 59, 30, true, true, true, FpInputs::Single},
        {"fnmadds", 59, 31, true, true, true, FpInputs::Single}};
    for (const Arith& f : kArith)
        forms.push_back({f.name, f.inputs, [f](Gen& g, Case& c) {
                             const u32 a = f.a ? g.bits(5) : 0, b = f.b ? g.bits(5) : 0, cc = f.c ? g.bits(5) : 0;
                             // Floating-point targets need no reserved register, so any of f0 to
                             // f31 may be written.
                             c.word = aForm(f.op, g.bits(5), a, b, cc, f.xo);
                             c.text = std::string(f.name) + " " + hex(c.word);
                         }});
    struct Move {
        const char* name;
        u32 xo;
        FpInputs inputs;
    };
    static constexpr Move kMove[] = {{"frsp", 12, FpInputs::Any},  {"fctiw", 14, FpInputs::Any},
                                     {"fctiwz", 15, FpInputs::Any}, {"fneg", 40, FpInputs::Any},
                                     {"fmr", 72, FpInputs::Any},    {"fnabs", 136, FpInputs::Any},
                                     {"fabs", 264, FpInputs::Any}};
    for (const Move& f : kMove)
        forms.push_back({f.name, f.inputs, [f](Gen& g, Case& c) {
                             const u32 d = g.bits(5);
                             c.word = xForm(63, d, 0, g.bits(5), f.xo, 0);
                             c.text = std::string(f.name) + " " + hex(c.word);
                             // Bit d makes the driver compare and print the low word of the target
                             // alone, as the upper half of a converted integer is not defined.
                             if (f.xo == 14 || f.xo == 15) c.fprLowOnly = 1u << d;
                         }});
    forms.push_back({"fcmpu/fcmpo", FpInputs::Any, [](Gen& g, Case& c) {
                         const u32 xo = g.coin() ? 0 : 32;
                         const u32 crf = g.below(8), a = g.bits(5), b = g.bits(5);
                         c.word = xForm(63, crf << 2, a, b, xo, 0);
                         c.text = std::string(xo ? "fcmpo " : "fcmpu ") + hex(c.word);
                     }});
}

// An address in the scratch block for base register a (0: none) and index register b (0:
// a displacement form), aligned to size; returns the displacement for the D-forms.
u32 placeAddress(Gen& g, Case& c, u32 a, u32 b, u32 size, bool indexed) {
    // Picks a slot of the access size that lies wholly in the block: for size 8 the offsets are 0
    // to 120 in steps of 8, so the last access ends at byte 128.
    const u32 offset = g.below(kScratchSize / size) * size;
    if (!indexed) {
        // The base points to the middle of the block so that displacements of both signs occur.
        // Offset 8 needs -56, returned as 0xFFC8.
        c.in.r[a] = 64;
        c.scratchRel |= 1u << a;
        return (offset - 64) & 0xFFFF;
    }
    // A base field of 0 reads as the number zero, not as r0, so the index register has to carry
    // the whole address and is the one the linker relocates.
    if (a == 0) {
        c.in.r[b] = offset;
        c.scratchRel |= 1u << b;
    } else {
        c.in.r[a] = 64;
        c.scratchRel |= 1u << a;
        // A plain number that may be negative as a 32-bit value; added to the base of 64 it gives
        // the offset again. a and b must differ, or this line would overwrite the base just set.
        c.in.r[b] = offset - 64;
    }
    // Nothing to put into an indexed word; callers can OR the result in without testing which form
    // they have.
    return 0;
}

// A base register: never r0 (it reads as 0) and, for update loads and lmw, not the target.
u32 baseField(Gen& g, u32 avoid) {
    // Passing 32 as avoid bars nothing further, since no register has that number. r1 is already
    // kept out by gprField, so the retry is for r0 and the avoided register.
    u32 a;
    do a = g.gprField(); while (a == 0 || a == avoid);
    return a;
}

// Loads and stores are made in two steps: the first callback picks the registers with an empty
// displacement, and the second, once the registers are random, points them into the scratch block
// and completes the word and text.
void addMemoryForms(std::vector<Form>& forms) {
    struct Mem {
        const char* name;
        u32 op, xo;  // xo = 0: a D-form of primary op
        // In bytes; it sets both the alignment and the last offset that placeAddress may choose.
        u32 size;
        bool load, update;
        FpInputs inputs;
        bool fp;
    };
    static constexpr Mem kMem[] = {
        {"lwz", 32, 0, 4, true, false, FpInputs::Any, false},     {"lwzu", 33, 0, 4, true, true, FpInputs::Any, false},
        {"lbz", 34, 0, 1, true, false, FpInputs::Any, false},     {"lbzu", 35, 0, 1, true, true, FpInputs::Any, false},
        {"stw", 36, 0, 4, false, false, FpInputs::Any, false},    {"stwu", 37, 0, 4, false, true, FpInputs::Any, false},
        {"stb", 38, 0, 1, false, false, FpInputs::Any, false},    {"stbu", 39, 0, 1, false, true, FpInputs::Any, false},
        {"lhz", 40, 0, 2, true, false, FpInputs::Any, false},     {"lhzu", 41, 0, 2, true, true, FpInputs::Any, false},
        {"lha", 42, 0, 2, true, false, FpInputs::Any, false},     {"lhau", 43, 0, 2, true, true, FpInputs::Any, false},
        {"sth", 44, 0, 2, false, false, FpInputs::Any, false},    {"sthu", 45, 0, 2, false, true, FpInputs::Any, false},
        {"lfs", 48, 0, 4, true, false, FpInputs::Any, true},      {"lfsu", 49, 0, 4, true, true, FpInputs::Any, true},
        {"lfd", 50, 0, 8, true, false, FpInputs::Any, true},      {"lfdu", 51, 0, 8, true, true, FpInputs::Any, true},
        {"stfs", 52, 0, 4, false, false, FpInputs::Single, true}, {"stfsu", 53, 0, 4, false, true, FpInputs::Single, true},
        {"stfd", 54, 0, 8, false, false, FpInputs::Any, true},    {"stfdu", 55, 0, 8, false, true, FpInputs::Any, true},
        {"lwzx", 31, 23, 4, true, false, FpInputs::Any, false},   {"lwzux", 31, 55, 4, true, true, FpInputs::Any, false},
        {"lbzx", 31, 87, 1, true, false, FpInputs::Any, false},   {"lbzux", 31, 119, 1, true, true, FpInputs::Any, false},
        {"lhzx", 31, 279, 2, true, false, FpInputs::Any, false},  {"lhzux", 31, 311, 2, true, true, FpInputs::Any, false},
        {"lhax", 31, 343, 2, true, false, FpInputs::Any, false},  {"lhaux", 31, 375, 2, true, true, FpInputs::Any, false},
        {"lwbrx", 31, 534, 4, true, false, FpInputs::Any, false}, {"lhbrx", 31, 790, 2, true, false, FpInputs::Any, false},
        {"lfsx", 31, 535, 4, true, false, FpInputs::Any, true},   {"lfsux", 31, 567, 4, true, true, FpInputs::Any, true},
        {"lfdx", 31, 599, 8, true, false, FpInputs::Any, true},   {"lfdux", 31, 631, 8, true, true, FpInputs::Any, true},
        {"stwx", 31, 151, 4, false, false, FpInputs::Any, false}, {"stwux", 31, 183, 4, false, true, FpInputs::Any, false},
        {"stbx", 31, 215, 1, false, false, FpInputs::Any, false}, {"stbux", 31, 247, 1, false, true, FpInputs::Any, false},
        {"sthx", 31, 407, 2, false, false, FpInputs::Any, false}, {"sthux", 31, 439, 2, false, true, FpInputs::Any, false},
        {"stwbrx", 31, 662, 4, false, false, FpInputs::Any, false},
        {"sthbrx", 31, 918, 2, false, false, FpInputs::Any, false},
        {"stfsx", 31, 663, 4, false, false, FpInputs::Single, true},
        {"stfsux", 31, 695, 4, false, true, FpInputs::Single, true},
        {"stfdx", 31, 727, 8, false, false, FpInputs::Any, true}, {"stfdux", 31, 759, 8, false, true, FpInputs::Any, true},
        {"stfiwx", 31, 983, 4, false, false, FpInputs::Any, true}};
    for (const Mem& f : kMem)
        forms.push_back({f.name, f.inputs,
                         [f](Gen& g, Case& c) {
                             // For stores this is the source, for loads the target. A general
                             // register must not be r1 in either role, while any floating-point
                             // register will do.
                             const u32 d = f.fp ? g.bits(5) : g.gprField();
                             // update forms and the general-register loads need a base that is not the target
                             const bool needBase = f.update || f.xo == 0;
                             // D-forms need a real base because placeAddress keeps the address
                             // there, and update forms write it back. Loads into a general
                             // register also avoid d, as base and result would share one register;
                             // floating-point loads cannot clash and pass 32.
                             const u32 a = needBase ? baseField(g, f.load && !f.fp ? d : 32) : g.gprField();
                             u32 b;
                             // Base and index need different values from placeAddress, so they
                             // must be different registers. With a base of 0 the index holds the
                             // address, and an integer load may not target it either. D-forms make
                             // this draw as well and drop the result.
                             do b = g.gprField(); while (b == a || (f.load && !f.fp && b == d && a == 0));
                             c.word = f.xo ? xForm(31, d, a, b, f.xo, 0) : dForm(f.op, d, a, 0);
                         },
                         [f](Gen& g, Case& c) {
                             // Read back from the word, since nothing else passes from the first
                             // callback to this one. For a D-form b comes out as 0, the
                             // displacement still being empty.
                             const u32 a = (c.word >> 16) & 0x1F, b = (c.word >> 11) & 0x1F;
                             // The OR is enough because the displacement bits were left 0. It must
                             // come before the text, which quotes the finished word.
                             c.word |= placeAddress(g, c, a, b, f.size, f.xo != 0);
                             c.text = std::string(f.name) + " " + hex(c.word);
                         }});
    forms.push_back({"lmw/stmw", FpInputs::Any,
                     [](Gen& g, Case& c) {
                         // d runs from 3 to 31 and the instruction moves registers d to 31, so r1
                         // stays out of the range.
                         const u32 d = 3 + g.below(29), op = g.coin() ? 46 : 47;  // a base below d is left for lmw
                         u32 a;
                         // lmw must not load over its own base. With d at least 3 the register r2
                         // can still be chosen, so the loop can end; stmw just reads its range and
                         // may include the base.
                         do a = baseField(g, 32); while (op == 46 && a >= d);
                         c.word = dForm(op, d, a, 0);
                     },
                     [](Gen& g, Case& c) {
                         const u32 d = (c.word >> 21) & 0x1F, a = (c.word >> 16) & 0x1F;
                         c.in.r[a] = 0;
                         c.scratchRel |= 1u << a;
                         // The base is the start of the block, and the displacement leaves room
                         // for all 32 - d words. With d = 29, 12 bytes move and the largest
                         // displacement is 116, which ends at 128; with d = 3, 116 bytes move and
                         // it is 12.
                         c.word |= 4 * g.below((kScratchSize - 4 * (32 - d)) / 4 + 1);
                         c.text = std::string(c.word >> 26 == 46 ? "lmw " : "stmw ") + hex(c.word);
                     }});
    forms.push_back({"dcbz", FpInputs::Any,
                     [](Gen& g, Case& c) {
                         const u32 a = g.gprField(), b = g.gprField();
                         c.word = xForm(31, 0, a, b, 1014, 0);
                     },
                     [](Gen& g, Case& c) {
                         const u32 a = (c.word >> 16) & 0x1F, b = (c.word >> 11) & 0x1F;
                         // One register cannot hold the base and the index at once, so the base
                         // field is cleared and the address comes from rB alone.
                         if (a == b) c.word = (c.word & ~(0x1Fu << 16));  // rA = 0: the address is rB
                         // Size 1 allows an unaligned address on purpose: dcbz clears the 32-byte
                         // line around it. The driver aligns the 128-byte block to 32, so that
                         // line lies inside.
                         placeAddress(g, c, (c.word >> 16) & 0x1F, b, 1, true);
                         c.text = "dcbz " + hex(c.word);
                     }});
}

// bc and bclr with LK = 0 over a marker instruction: taken, the marker is skipped.
void addBranchForms(std::vector<Form>& forms) {
    forms.push_back({"bc/bclr", FpInputs::Any, [](Gen& g, Case& c) {
                         // All BO values may come up, including those that decrement CTR, whose
                         // change the driver prints as well.
                         const u32 bo = g.bits(5), bi = g.bits(5);
                         const bool toLr = g.coin();
                         // The displacement of 8 leads from the bc past the marker to the closing
                         // blr. A taken bclr returns to the caller at once, which skips the marker
                         // too.
                         c.word = toLr ? xForm(19, bo, bi, 0, 16, 0) : (16u << 26 | bo << 21 | bi << 16 | 8);
                         // Makes the decision visible: r3 comes back one higher if the branch was
                         // not taken and unchanged if it was.
                         c.marker = dForm(14, 3, 3, 1);  // addi r3, r3, 1
                         c.text = std::string(toLr ? "bclr " : "bc ") + hex(c.word);
                     }});
}

// Paired-single arithmetic (A-forms by xo5) with Rc, moves, merges and compares (by xo10).
void addPairedForms(std::vector<Form>& forms) {
    // Each extended opcode becomes a form of its own, so makeCase picks among them with equal
    // weight.
    static constexpr u32 kArith[] = {10, 11, 12, 13, 14, 15, 18, 20, 21, 23, 24, 25, 26, 28, 29, 30, 31};
    for (u32 xo : kArith)
        forms.push_back({"ps arithmetic", FpInputs::Single, [xo](Gen& g, Case& c) {
                             const u32 d = g.bits(5), a = g.bits(5), b = g.bits(5), cc = g.bits(5), rc = g.coin();
                             c.word = aForm(4, d, a, b, cc, xo) | rc;
                             c.text = "ps xo5 " + std::to_string(xo) + " " + hex(c.word);
                         }});
    static constexpr u32 kX[] = {0, 32, 64, 96, 40, 72, 136, 264, 528, 560, 592, 624};
    for (u32 xo : kX)
        forms.push_back({"ps moves and compares", FpInputs::Single, [xo](Gen& g, Case& c) {
                             const u32 d = g.bits(5), a = g.bits(5), b = g.bits(5), rc = g.coin();
                             // Selects 0, 32, 64 and 96, the compares. They name a CR field in the
                             // top three bits of the target slot and have no Rc, while the
                             // remaining entries write a register and may set it.
                             const bool compare = xo % 32 == 0 && xo < 128;
                             c.word = compare ? xForm(4, (d & 7) << 2, a, b, xo, 0) : xForm(4, d, a, b, xo, rc);
                             c.text = "ps xo10 " + std::to_string(xo) + " " + hex(c.word);
                         }});
}

// psq_l, psq_lu, psq_st, psq_stu and the indexed forms, W and the GQR index random, on the
// scratch block (8-byte aligned: two elements of any type fit).
void addQuantizedForms(std::vector<Form>& forms) {
    static constexpr u32 kDisp[] = {56, 57, 60, 61};
    for (u32 op : kDisp)
        forms.push_back({"psq displacement", FpInputs::Single,
                         [op](Gen& g, Case& c) {
                             // w and i fill bits 15 and 12 to 14, which leaves a 12-bit
                             // displacement. The base may not be r0, since placeAddress puts the
                             // address into it.
                             const u32 d = g.bits(5), a = baseField(g, 32), w = g.coin(), i = g.bits(3);
                             c.word = op << 26 | d << 21 | a << 16 | w << 15 | i << 12;
                         },
                         [op](Gen& g, Case& c) {
                             // Cuts the displacement to the 12 bits the form has. Sign extension
                             // restores it: -56 comes back as 0xFFC8 and is stored as 0xFC8.
                             c.word |= (placeAddress(g, c, (c.word >> 16) & 0x1F, 0, 8, false)) & 0xFFF;
                             c.text = "psq op" + std::to_string(op) + " " + hex(c.word);
                         }});
    static constexpr u32 kIndexed[] = {6, 7, 38, 39};
    for (u32 xo : kIndexed)
        forms.push_back({"psq indexed", FpInputs::Single,
                         [xo](Gen& g, Case& c) {
                             // 38 and 39 are the update forms, which need a base to write back;
                             // for 6 and 7 the base may be 0 and the index then holds the address.
                             const u32 d = g.bits(5), a = xo >= 38 ? baseField(g, 32) : g.gprField();
                             u32 b;
                             do b = g.gprField(); while (b == a);
                             const u32 w = g.coin(), i = g.bits(3);
                             c.word = 4u << 26 | d << 21 | a << 16 | b << 11 | w << 10 | i << 7 | xo << 1;
                         },
                         [xo](Gen& g, Case& c) {
                             // The result is dropped because an indexed word has no displacement
                             // to fill in.
                             placeAddress(g, c, (c.word >> 16) & 0x1F, (c.word >> 11) & 0x1F, 8, true);
                             c.text = "psq xo6 " + std::to_string(xo) + " " + hex(c.word);
                         }});
    forms.push_back({"dcbz_l", FpInputs::Single,
                     [](Gen& g, Case& c) {
                         const u32 b = g.gprField();
                         // rA is fixed at 0, so the address lies in rB alone and the two registers
                         // cannot clash as they can in dcbz.
                         c.word = xForm(4, 0, 0, b, 1014, 0);
                     },
                     [](Gen& g, Case& c) {
                         placeAddress(g, c, 0, (c.word >> 11) & 0x1F, 1, true);
                         c.text = "dcbz_l " + hex(c.word);
                     }});
}

// The FPSCR moves, square roots and floating-point record forms: our own two implementations
// agree on them where qemu-ppc cannot be the reference.
void addFpscrForms(std::vector<Form>& forms) {
    forms.push_back({"fpscr moves", FpInputs::Single, [](Gen& g, Case& c) {
                         // All fields are drawn before the switch although each kind uses a few,
                         // so this form takes the same number of draws whichever kind comes up. d
                         // is a register for mffs, but an FPSCR bit number for mtfsb0 and mtfsb1.
                         const u32 kind = g.below(6), d = g.bits(5), b = g.bits(5), crf = g.below(8);
                         const u32 crs = g.below(8), fm = g.bits(8), imm = g.bits(4), rc = g.coin();
                         switch (kind) {
                         case 0: c.word = xForm(63, d, 0, 0, 583, rc); break;                                  // mffs
                         // fm has one bit for each four-bit field of the FPSCR; at bit 17 it
                         // straddles two register slots, so the word is put together by hand.
                         case 1: c.word = 63u << 26 | fm << 17 | b << 11 | 711u << 1 | rc; break;             // mtfsf
                         case 2: c.word = 63u << 26 | crf << 23 | imm << 12 | 134u << 1 | rc; break;          // mtfsfi
                         case 3: c.word = xForm(63, d, 0, 0, 70, rc); break;                                   // mtfsb0
                         case 4: c.word = xForm(63, d, 0, 0, 38, rc); break;                                   // mtfsb1
                         default: c.word = xForm(63, crf << 2, crs << 2, 0, 64, 0); break;                     // mcrfs
                         }
                         c.text = "fpscr " + hex(c.word);
                     }});
    static constexpr u32 kA63[] = {18, 20, 21, 22, 23, 25, 26, 28, 29, 30, 31};
    static constexpr u32 kA59[] = {18, 20, 21, 22, 24, 25, 28, 29, 30, 31};
    for (u32 xo : kA63)
        forms.push_back({"op63 record", FpInputs::Single, [xo](Gen& g, Case& c) {
                             const u32 d = g.bits(5), a = g.bits(5), b = g.bits(5), cc = g.bits(5);
                             // Rc is forced on here, while the opcode 59 forms below draw it.
                             c.word = aForm(63, d, a, b, cc, xo) | 1;
                             c.text = "op63 xo5 " + std::to_string(xo) + " " + hex(c.word);
                         }});
    for (u32 xo : kA59)
        forms.push_back({"op59", FpInputs::Single, [xo](Gen& g, Case& c) {
                             const u32 d = g.bits(5), a = g.bits(5), b = g.bits(5), cc = g.bits(5), rc = g.coin();
                             c.word = aForm(59, d, a, b, cc, xo) | rc;
                             c.text = "op59 xo5 " + std::to_string(xo) + " " + hex(c.word);
                         }});
    static constexpr u32 kX63[] = {0, 32, 12, 14, 15, 40, 72, 136, 264};
    for (u32 xo : kX63)
        forms.push_back({"op63 x-forms", FpInputs::Single, [xo](Gen& g, Case& c) {
                             const u32 d = g.bits(5), b = g.bits(5), a = g.bits(5), rc = g.coin();
                             // 0 and 32 are the compares, with a CR field as target and no Rc. The
                             // others read b alone, so their a slot is 0 even though a value was
                             // drawn for it.
                             c.word = xo == 0 || xo == 32 ? xForm(63, (d & 7) << 2, a, b, xo, 0) : xForm(63, d, 0, b, xo, rc);
                             c.text = "op63 xo10 " + std::to_string(xo) + " " + hex(c.word);
                         }});
}

// Forms for the program that is compared with the interpreter. As in whitelist, makeCase picks by
// position, so adding, removing or moving an entry changes the cases a seed gives.
std::vector<Form> pairedWhitelist() {
    std::vector<Form> forms;
    addPairedForms(forms);
    addQuantizedForms(forms);
    addFpscrForms(forms);
    return forms;
}

// Forms for the program that also runs under qemu-ppc; a form belongs here if that comparison can
// be exact or can be masked. Entries are equally likely, so a combined one such as cmp/cmpl shares
// a single chance between its two instructions.
std::vector<Form> whitelist() {
    std::vector<Form> forms;
    addImmediateForms(forms);
    addRotateForms(forms);
    addOp31Forms(forms);
    addCrForms(forms);
    addFloatForms(forms);
    addMemoryForms(forms);
    addBranchForms(forms);
    return forms;
}

// Values that would look like code addresses of the program to the recompiler's discovery.
bool looksLikeCode(u32 v) { return v >= 0x80003000u && v < 0x81800000u; }

// Extracts a five-bit slot: shift 21 is the target, 16 is operand a and 11 is operand b.
u32 field(u32 word, u32 shift) { return (word >> shift) & 0x1F; }

// divw and divwu with an undefined quotient: the target and cr0 are not compared.
void maskDivide(Case& c) {
    if (c.word >> 26 != 31) return;
    // Nine bits, without the OE bit, the way the arithmetic table numbers its forms.
    const u32 xo = (c.word >> 1) & 0x1FF;
    if (xo != 491 && xo != 459) return;
    const u32 a = c.in.r[field(c.word, 16)], b = c.in.r[field(c.word, 11)];
    // Leaves when the quotient is defined. 7 by 0 goes on to the masks for both forms, but
    // 0x80000000 by -1 does so for divw alone, since divwu sees 0xFFFFFFFF as a large divisor and
    // gives 0.
    if (b != 0 && !(xo == 491 && a == 0x80000000u && b == 0xFFFFFFFFu)) return;
    c.gprSkip |= 1u << field(c.word, 21);
    // The record form derives cr0 from the undefined quotient, so the top four CR bits are masked
    // with it.
    if (c.word & 1) c.crSkip |= 0xF0000000u;
}

// fres of +0 or -0: the target is not compared.
void maskReciprocalOfZero(Case& c) {
    if (c.word >> 26 != 59 || ((c.word >> 1) & 0x1F) != 24) return;
    // Shifting out the sign bit makes both zeros compare equal to 0. The input is read from the
    // finished record, so this has to run after the registers are filled.
    if ((c.in.f[field(c.word, 11)] << 1) == 0) c.fprSkip |= 1u << field(c.word, 21);
}

// Narrows the bits of a double to those of a single. For values from singleValue this loses
// nothing, as they were widened from singles.
u32 singleBits(u64 d) {
    double v;
    std::memcpy(&v, &d, 8);
    const float f = float(v);
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Builds one case in a fixed order: the form's word, the random record, the form's corrections to
// it, then the masks. The corrections would be lost if they came before the record, and the masks
// depend on the final operand values.
Case makeCase(Gen& g, const std::vector<Form>& forms, bool paired) {
    const Form& form = forms[g.below(u32(forms.size()))];
    Case c;
    form.make(g, c);
    // Draws again until the value is outside the range that looksLikeCode rejects; the same is
    // done for CTR and for both halves of each floating-point register.
    for (u32& r : c.in.r) do r = g.gprValue(); while (looksLikeCode(r));
    c.in.r[1] = 0;  // never loaded
    c.in.cr = g.bits(32);
    // The same mask as the driver's XER_MASK; the two have to be changed together.
    c.in.xer = g.bits(32) & 0xE000007Fu;
    do c.in.ctr = g.gprValue(); while (looksLikeCode(c.in.ctr));
    for (u64& f : c.in.f) {
        do {
            f = form.inputs == FpInputs::Single ? g.singleValue() : g.doubleValue();
        } while (looksLikeCode(u32(f >> 32)) || looksLikeCode(u32(f)));
    }
    // Drawn after the common part of the record and just for the paired program, so the plain
    // program's stream does not contain these draws.
    if (paired) {
        for (u32& p : c.in.ps1) p = singleBits(g.singleValue());
        for (u32& q : c.in.gqr) q = g.bits(32);
        c.in.fpscr = g.bits(32);
    }
    // Overwrites the random values of the address registers, which is why it follows all the
    // filling above.
    if (form.fixInputs) form.fixInputs(g, c);
    maskDivide(c);
    maskReciprocalOfZero(c);
    return c;
}

// Prints eight words to a line: a new .long starts at each multiple of eight, and the first one
// has no line break before it. n must be at least 1 for a valid directive.
void writeLongs(FILE* out, const u32* words, size_t n) {
    for (size_t i = 0; i < n; ++i) std::fprintf(out, "%s0x%08X", i % 8 ? ", " : (i ? "\n    .long " : "    .long "), words[i]);
    std::fprintf(out, "\n");
}

// Writes the code, the texts and the case table as assembler source. The table must match the
// driver's Case and Record word for word, since the driver reads it as an array of those structs;
// no tool checks the two against each other here.
void writeProgram(FILE* out, const std::vector<Case>& cases, u32 first, bool paired) {
    std::fprintf(out, "# Generated by diff_gen: one instruction per case, then return.\n    .text\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // Each case is a small function, called through the pointer in its table entry. The word
        // is emitted as data, so the assembler cannot alter or refuse the encoding.
        std::fprintf(out, "    .balign 4\ndiff_case_%zu:\n    .long 0x%08X  # %s\n", i, cases[i].word, cases[i].text.c_str());
        if (cases[i].marker) std::fprintf(out, "    .long 0x%08X\n", cases[i].marker);
        std::fprintf(out, "    blr\n");
    }
    std::fprintf(out, "\n    .section .rodata\n");
    // The printed number counts from first, not from 0, so it is the case's place in the whole
    // run: with first = 100 the third case is shown as 102.
    for (size_t i = 0; i < cases.size(); ++i)
        std::fprintf(out, "diff_text_%zu:\n    .asciz \"%u %s\"\n", i, unsigned(first + i), cases[i].text.c_str());
    // The 0 after the count makes the pair eight bytes long, so diff_cases, which follows
    // directly, keeps the 8-byte alignment that its 64-bit members need.
    std::fprintf(out, "\n    .data\n    .balign 8\n    .globl diff_case_count\ndiff_case_count:\n    .long %zu, 0\n",
                 cases.size());
    std::fprintf(out, "    .globl diff_cases\ndiff_cases:\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::fprintf(out, "    .long diff_case_%zu, diff_text_%zu\n", i, i);
        // Same order as in the driver's Case. With the two pointers before them they make 24
        // bytes, so the record starts on a multiple of 8 without padding.
        const u32 masks[] = {c.gprSkip, c.crSkip, c.fprLowOnly, c.fprSkip};
        writeLongs(out, masks, 4);
        for (int k = 0; k < 32; ++k) {
            // The block's address is not known until the link, so a marked register is written as
            // a symbol plus offset and the linker fills in the value.
            if (c.scratchRel >> k & 1) std::fprintf(out, "    .long diff_scratch + %d\n", int(c.in.r[k]));
            else std::fprintf(out, "    .long 0x%08X\n", c.in.r[k]);
        }
        const u32 spr[] = {c.in.cr, c.in.xer, c.in.ctr, 0};
        writeLongs(out, spr, 4);
        u32 f[64];
        for (int k = 0; k < 32; ++k) {
            // High word first, as the big-endian target lays out a 64-bit value.
            f[2 * k] = u32(c.in.f[k] >> 32);
            f[2 * k + 1] = u32(c.in.f[k]);
        }
        if (!paired) {
            writeLongs(out, f, 64);
            continue;
        }
        // slot pairs as singles, the GQRs, the FPSCR as the low word of a double
        u32 pairs[64];
        for (int k = 0; k < 32; ++k) {
            // Slot 0 comes from the double in f and slot 1 from ps1, which is already in single
            // format.
            pairs[2 * k] = singleBits(c.in.f[k]);
            pairs[2 * k + 1] = c.in.ps1[k];
        }
        writeLongs(out, pairs, 64);
        writeLongs(out, c.in.gqr, 8);
        // The driver holds the FPSCR in a 64-bit member and uses its low word, which is the second
        // one on a big-endian target.
        const u32 fpscr[] = {0, c.in.fpscr};
        writeLongs(out, fpscr, 2);
    }
    // Tells GNU tools that this object needs no executable stack; an assembler file without the
    // section may make the linker assume that it does.
    std::fprintf(out, "    .section .note.GNU-stack, \"\", @progbits\n");
}

void writeExclusions(FILE* out) {
    for (const Exclusion& e : kExclusions) std::fprintf(out, "%s\t%s\t%s\n", e.what, e.handling, e.reason);
}

}  // namespace

int main(int argc, char** argv) {
    const bool paired = argc > 1 && std::strcmp(argv[1], "--paired") == 0;
    // Drops the option so that the positions below are the same in both modes: argv[1] is the seed
    // either way.
    if (paired) --argc, ++argv;
    if (argc < 5) {
        std::fprintf(stderr, "usage: diff_gen [--paired] <seed> <first case> <count> <out.s> [exclusions.txt]\n");
        return 2;
    }
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. Text that is no number
    // gives 0 without an error.
    const u32 seed = u32(std::strtoul(argv[1], nullptr, 0));
    const u32 first = u32(std::strtoul(argv[2], nullptr, 0));
    const u32 count = u32(std::strtoul(argv[3], nullptr, 0));
    const std::vector<Form> forms = paired ? pairedWhitelist() : whitelist();
    // Each batch of cases draws from its own stream, so a batch does not depend on the others.
    Gen g(seed ^ (first * 0x9E3779B9u));
    std::vector<Case> cases;
    // The cases are all made before the output is opened, and their order fixes both the labels
    // and the printed numbers.
    for (u32 i = 0; i < count; ++i) cases.push_back(makeCase(g, forms, paired));
    FILE* out = std::fopen(argv[4], "w");
    if (!out) {
        std::perror(argv[4]);
        return 1;
    }
    writeProgram(out, cases, first, paired);
    std::fclose(out);
    // The exclusion list is optional and does not depend on the seed or the mode; if it cannot be
    // opened the exit status is 1 although the program has already been written.
    if (argc > 5) {
        FILE* ex = std::fopen(argv[5], "w");
        if (!ex) {
            std::perror(argv[5]);
            return 1;
        }
        writeExclusions(ex);
        std::fclose(ex);
    }
    return 0;
}
