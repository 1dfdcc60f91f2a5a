// The x87, SSE and MMX-encoding instructions on their edge cases: each row sets up the
// processor, runs its bytes as a function and checks what they left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "machine.h"
#include "modhost/x86/fp_math.h"

namespace {

using namespace modhost_test;
using mh::u8;
using mh::u16;
using mh::u32;
using mh::u64;

// Each row maps one page of 0x1000 bytes here, so offsets passed to at() have to stay below that.
constexpr u32 kData = kCode + 0x8000;   // memory operands, addressed absolutely
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ModRM bytes of an absolute operand at kData + offset, after the opcode and reg field.
std::vector<u8> at(u8 modrmReg, u32 offset = 0) {
    // Mod 00 with rm 101 means a bare 32-bit address, and the reg field sits in bits 3 to 5. So
    // at(7) starts with 0x05 | 0x38 = 0x3D, followed by the address, low byte first.
    const u32 a = kData + offset;
    return {u8(0x05 | modrmReg << 3), u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24)};
}
// Taking a by value lets a chain of + reuse its growing left side. A bare braced list cannot be an
// operand, so the rows spell out std::vector<u8>{...}.
std::vector<u8> operator+(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads ST(i), which is counted from the top of the stack and wraps after physical register 7.
double st(const mh::Cpu& c, unsigned i) { return c.st[(c.fpuTop + i) & 7]; }
// Loads a value as FLD would: the top moves down first, wrapping from 0 to 7, then the register is
// filled and its empty bit cleared. On a new machine the first value lands in st[7], and the last
// one pushed is ST(0), so rows push their operands in reverse.
void push(mh::Cpu& c, double v) {
    c.fpuTop = (c.fpuTop - 1) & 7;
    c.st[c.fpuTop] = v;
    c.fpuEmpty &= u8(~(1u << c.fpuTop));
}
u16 conditions(const mh::Cpu& c) { return c.fpuStatus & mh::kFpuConditions; }
// Comparing bits tells -0.0 from 0.0, which == treats as equal.
u64 bitsOf(double d) {
    u64 b;
    std::memcpy(&b, &d, 8);
    return b;
}

// One instruction sequence with its starting state and expected result. A null setup means that
// the new machine is used as it is.
struct Row {
    const char* name;
    std::function<void(Machine&)> setup;
    std::vector<u8> code;   // ends in RET
    std::function<void(Machine&)> check;
};

// The table is a function's static, so it is built once, on the first call, and later calls return
// the same rows.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"fld1, fldpi, faddp", nullptr, {0xD9, 0xE8, 0xD9, 0xEB, 0xDE, 0xC1, 0xC3},
         [](Machine& m) {
             EXPECT_EQ(st(m.cpu, 0), 4.141592653589793);
             // Two loads move the top from 0 to 6 and the pop brings it back to 7, so register 7
             // is the only one in use and only bit 7 of the empty mask is clear.
             EXPECT_EQ(m.cpu.fpuTop, 7);
             EXPECT_EQ(m.cpu.fpuEmpty, 0x7F);
         }},
        {"fstp m80 of 1.0, then fld m80", [](Machine& m) { push(m.cpu, 1.0); },
         std::vector<u8>{0xDB} + at(7) + std::vector<u8>{0xDB} + at(5) + std::vector<u8>{0xC3},
         [](Machine& m) {
             // The 80-bit format stores its leading 1 explicitly in bit 63. The exponent word
             // holds 0 plus the bias 16383, which is 0x3FFF.
             EXPECT_EQ(m.memory.rd64(kData), 0x8000000000000000ull);
             EXPECT_EQ(m.memory.rd16(kData + 8), 0x3FFFu);
             EXPECT_EQ(st(m.cpu, 0), 1.0);
         }},
        {"fstp m80 of -0.0", [](Machine& m) { push(m.cpu, -0.0); }, std::vector<u8>{0xDB} + at(7) + std::vector<u8>{0xC3},
         [](Machine& m) {
             // Zero has no integer bit, so the sign in bit 15 of the last word is all that remains
             // of -0.0.
             EXPECT_EQ(m.memory.rd64(kData), 0u);
             EXPECT_EQ(m.memory.rd16(kData + 8), 0x8000u);
         }},
        {"fstp m80 of infinity and of a NaN, and the NaN loaded back",
         [](Machine& m) { push(m.cpu, -kInf); push(m.cpu, kNaN); },
         std::vector<u8>{0xDB} + at(7) + std::vector<u8>{0xDB} + at(7, 16) + std::vector<u8>{0xDB} + at(5) +
             std::vector<u8>{0xC3},
         [](Machine& m) {
             // The NaN was pushed last and is stored first. It keeps the integer bit and the quiet
             // bit below it, while the infinity at offset 16 has the integer bit alone and its
             // sign in the exponent word.
             EXPECT_EQ(m.memory.rd64(kData), 0xC000000000000000ull);
             EXPECT_EQ(m.memory.rd16(kData + 8), 0x7FFFu);
             EXPECT_EQ(m.memory.rd64(kData + 16), 0x8000000000000000ull);
             EXPECT_EQ(m.memory.rd16(kData + 24), 0xFFFFu);
             EXPECT_TRUE(std::isnan(st(m.cpu, 0)));
         }},
        {"fistp m32 of 2^31 and of -2^31", [](Machine& m) { push(m.cpu, -2147483648.0); push(m.cpu, 2147483648.0); },
         std::vector<u8>{0xDB} + at(3) + std::vector<u8>{0xDB} + at(3, 4) + std::vector<u8>{0xC3},
         [](Machine& m) {
             // 2^31 is on top and does not fit a signed dword, so the integer indefinite value
             // 0x80000000 is stored. The second value, -2^31, does fit and has the same bits.
             EXPECT_EQ(m.memory.rd32(kData), 0x80000000u);
             EXPECT_EQ(m.memory.rd32(kData + 4), 0x80000000u);
             // Both stores pop, also the one whose value was out of range.
             EXPECT_EQ(m.cpu.fpuEmpty, 0xFF);
         }},
        {"fistp m32 of -0.5 rounding down", [](Machine& m) { push(m.cpu, -0.5); m.cpu.fpuControl = 0x067F; },
         std::vector<u8>{0xDB} + at(3) + std::vector<u8>{0xC3},
         [](Machine& m) { EXPECT_EQ(m.memory.rd32(kData), 0xFFFFFFFFu); }},
        {"fist and fisttp m16 outside the 16-bit range and of a NaN",
         [](Machine& m) { push(m.cpu, kNaN); push(m.cpu, -32768.9); push(m.cpu, 32767.9); push(m.cpu, 40000.0); },
         std::vector<u8>{0xDF} + at(3) + std::vector<u8>{0xDF} + at(1, 2) + std::vector<u8>{0xDF} + at(1, 4) +
             std::vector<u8>{0xDF} + at(2, 6) + std::vector<u8>{0xC3},
         [](Machine& m) {
             // 40000.0 is on top and exceeds 32767, so FISTP stores the indefinite value 0x8000.
             EXPECT_EQ(m.memory.rd16(kData), 0x8000u);
             // FISTTP truncates whatever the rounding mode is: 32767.9 becomes 32767. Rounded to
             // nearest it would be 32768 and out of range.
             EXPECT_EQ(m.memory.rd16(kData + 2), 0x7FFFu);
             // Here 0x8000 is a real result, since -32768.9 truncates to -32768, the lowest value
             // that fits.
             EXPECT_EQ(m.memory.rd16(kData + 4), 0x8000u);
             // The NaN has no integer value and gives the indefinite value too. This last store is
             // FIST, which does not pop.
             EXPECT_EQ(m.memory.rd16(kData + 6), 0x8000u);
         }},
        {"fistp m64 out of range", [](Machine& m) { push(m.cpu, 1e19); }, std::vector<u8>{0xDF} + at(7) + std::vector<u8>{0xC3},
         [](Machine& m) { EXPECT_EQ(m.memory.rd64(kData), 0x8000000000000000ull); }},
        {"fnstsw ax after fcomp of equal values", [](Machine& m) { push(m.cpu, 2.0); push(m.cpu, 2.0); m.cpu.eax = 0xABCD0000; },
         {0xD8, 0xD9, 0xDF, 0xE0, 0xC3},
         [](Machine& m) {
             // FNSTSW AX writes 16 bits only, so the upper half of EAX must survive.
             EXPECT_EQ(m.cpu.eax & 0xFFFF0000u, 0xABCD0000u);
             // The mask 0x4700 picks C3, C2, C1 and C0. Equal operands set C3 alone, which is
             // 0x4000.
             EXPECT_EQ(m.cpu.eax & 0x4700u, 0x4000u);
             // Bits 11 to 13 of the status word carry the stack top: two pushes bring it to 6 and
             // the pop of FCOMP to 7. The emulator keeps the top in a field of its own, so it has
             // to be merged in.
             EXPECT_EQ((m.cpu.eax >> 11) & 7, 7u);
         }},
        {"fninit", [](Machine& m) { push(m.cpu, 5.0); m.cpu.fpuStatus = 0x4100; }, {0xDB, 0xE3, 0xC3},
         [](Machine& m) {
             // FNINIT marks the registers empty but does not erase them, which is why 5.0 can
             // still be read from st[7], where push put it.
             EXPECT_EQ(m.cpu.fpuEmpty, 0xFF);
             EXPECT_EQ(m.cpu.fpuTop, 0);
             EXPECT_EQ(m.cpu.fpuControl, 0x037F);
             EXPECT_EQ(m.cpu.fpuStatus, 0);
             EXPECT_EQ(m.cpu.st[7], 5.0);
         }},
        {"fprem loop with C2 set before: 7 mod 2", [](Machine& m) { push(m.cpu, 2.0); push(m.cpu, 7.0); m.cpu.fpuStatus = mh::kFpuC2; },
         {0xD9, 0xF8, 0xDF, 0xE0, 0x9E, 0x7A, 0xF9, 0xC3},
         [](Machine& m) {
             // The code is FPREM, FNSTSW AX, SAHF and a JP back to the start. SAHF moves C2 into
             // the parity flag, so the loop ends only if FPREM clears the C2 that setup left set.
             EXPECT_EQ(st(m.cpu, 0), 1.0);
             EXPECT_EQ(conditions(m.cpu), mh::kFpuC3 | mh::kFpuC1);   // quotient 3
         }},
        {"fprem1 of 7 by 2", [](Machine& m) { push(m.cpu, 2.0); push(m.cpu, 7.0); }, {0xD9, 0xF5, 0xC3},
         [](Machine& m) {
             // 7 / 2 is 3.5, which rounds to the even quotient 4, and 7 - 8 = -1. The low bits of
             // 4 are 100, so only C0 is set.
             EXPECT_EQ(st(m.cpu, 0), -1.0);
             EXPECT_EQ(conditions(m.cpu), mh::kFpuC0);   // quotient 4
         }},
        {"minss with a NaN in the destination gives the source",
         [](Machine& m) { m.cpu.xmm[0].ps[0] = std::numeric_limits<float>::quiet_NaN(); m.cpu.xmm[1].ps[0] = 3.0f; },
         {0xF3, 0x0F, 0x5D, 0xC1, 0xC3}, [](Machine& m) { EXPECT_EQ(m.cpu.xmm[0].ps[0], 3.0f); }},
        {"maxsd of equal values gives the source", [](Machine& m) { m.cpu.xmm[0].pd[0] = 0.0; m.cpu.xmm[1].pd[0] = -0.0; },
         {0xF2, 0x0F, 0x5F, 0xC1, 0xC3}, [](Machine& m) { EXPECT_EQ(bitsOf(m.cpu.xmm[0].pd[0]), bitsOf(-0.0)); }},
        {"cvttsd2si of 3e9", [](Machine& m) { m.cpu.xmm[1].pd[0] = 3e9; }, {0xF2, 0x0F, 0x2C, 0xC1, 0xC3},
         [](Machine& m) { EXPECT_EQ(m.cpu.eax, 0x80000000u); }},
        {"cvtsd2si of 2.5 to nearest and up", [](Machine& m) { m.cpu.xmm[1].pd[0] = 2.5; m.memory.wr32(kData, 0x5F80); },
         {0xF2, 0x0F, 0x2D, 0xC1, 0x0F, 0xAE, 0x15, u8(kData), u8(kData >> 8), u8(kData >> 16), u8(kData >> 24),
          0xF2, 0x0F, 0x2D, 0xD1, 0xC3},
         [](Machine& m) {
             // The first conversion runs in the starting mode, where 2.5 goes to the even 2. The
             // LDMXCSR between the two loads 0x5F80, whose rounding bits 13 and 14 mean upward, so
             // the second gives 3.
             EXPECT_EQ(m.cpu.eax, 2u);
             EXPECT_EQ(m.cpu.edx, 3u);
         }},
        {"psrlw by 16 and psraw by 40",
         [](Machine& m) {
             // The lanes run from 0x8001 to 0xF778, so each has its sign bit set.
             for (unsigned k = 0; k < 8; ++k) m.cpu.xmm[1].w[k] = m.cpu.xmm[2].w[k] = u16(0x8001 + k * 0x1111);
         },
         {0x66, 0x0F, 0x71, 0xD1, 16, 0x66, 0x0F, 0x71, 0xE2, 40, 0xC3},
         [](Machine& m) {
             for (unsigned k = 0; k < 8; ++k) {
                 // Counts above 15 are not reduced modulo 16 as a scalar shift reduces its count:
                 // the logical shift leaves zero, and the arithmetic one fills the lane with the
                 // sign.
                 EXPECT_EQ(m.cpu.xmm[1].w[k], 0u);
                 EXPECT_EQ(m.cpu.xmm[2].w[k], u16(0x8001 + k * 0x1111) & 0x8000 ? 0xFFFFu : 0u);
             }
         }},
        {"pxor on the mmx encoding clears all 128 bits",
         [](Machine& m) { m.cpu.xmm[3].q[0] = m.cpu.xmm[3].q[1] = 0x0123456789ABCDEFull; }, {0x0F, 0xEF, 0xDB, 0xC3},
         [](Machine& m) {
             // Without the 0x66 prefix these bytes name an MMX register. The emulator is expected
             // to run them on the XMM register of the same number, across both quadwords.
             EXPECT_EQ(m.cpu.xmm[3].q[0], 0u);
             EXPECT_EQ(m.cpu.xmm[3].q[1], 0u);
         }},
        {"ldmxcsr then stmxcsr", [](Machine& m) { m.memory.wr32(kData, 0xFFFF7FBF); },
         std::vector<u8>{0x0F, 0xAE} + at(2) + std::vector<u8>{0x0F, 0xAE} + at(3, 4) + std::vector<u8>{0xC3},
         [](Machine& m) {
             // The value must come back whole, upper half included, so neither instruction may
             // mask bits.
             EXPECT_EQ(m.cpu.mxcsr, 0xFFFF7FBFu);
             EXPECT_EQ(m.memory.rd32(kData + 4), 0xFFFF7FBFu);
         }},
        {"cvttss2si and cvtpd2dq of a NaN and infinities",
         [](Machine& m) {
             m.cpu.xmm[1].ps[0] = std::numeric_limits<float>::quiet_NaN();
             m.cpu.xmm[2].pd[0] = kInf;
             m.cpu.xmm[2].pd[1] = -kInf;
         },
         {0xF3, 0x0F, 0x2C, 0xC1, 0xF2, 0x0F, 0xE6, 0xDA, 0xC3},
         [](Machine& m) {
             EXPECT_EQ(m.cpu.eax, 0x80000000u);
             // Each infinity gives the 32-bit indefinite value whatever its sign. CVTPD2DQ makes
             // only two dwords and must clear the upper quadword.
             EXPECT_EQ(m.cpu.xmm[3].d[0], 0x80000000u);
             EXPECT_EQ(m.cpu.xmm[3].d[1], 0x80000000u);
             EXPECT_EQ(m.cpu.xmm[3].q[1], 0u);
         }},
        {"cvtsi2ss rounds by MXCSR", [](Machine& m) { m.cpu.eax = 16777217; m.cpu.mxcsr = 0x5F80; },
         {0xF3, 0x0F, 0x2A, 0xC0, 0xC3}, [](Machine& m) { EXPECT_EQ(m.cpu.xmm[0].ps[0], 16777218.0f); }},
    };
    return table;
}

TEST(X86Float, EdgeCases) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // A new machine for each row keeps registers, flags and memory of one row out of the next.
        Machine m;
        // The page is mapped before setup runs because some setups write their operands to it.
        m.memory.map(kData, 0x1000);
        if (row.setup) row.setup(m);
        m.memory.writeBlock(kCode, row.code.data(), u32(row.code.size()));
        m.cpu.call(kCode);
        row.check(m);
    }
}

// FXAM's classes: C3, C2, C0 and the sign in C1, with an empty register a class of its own
// and a double denormal a normal number, as in the processor's 80-bit register.
TEST(X86Float, ExamineClasses) {
    struct Case {
        double value;
        bool empty;
        u16 bits;
    };
    using namespace mh;
    const Case cases[] = {
        {0.0, false, kFpuC3},           {-0.0, false, kFpuC3 | kFpuC1},       {1.5, false, kFpuC2},
        {-2.0, false, kFpuC2 | kFpuC1}, {kInf, false, kFpuC2 | kFpuC0},       {-kInf, false, kFpuC2 | kFpuC0 | kFpuC1},
        {kNaN, false, kFpuC0},          {4.9e-324, false, kFpuC2},            {0.0, true, kFpuC3 | kFpuC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << (c.empty ? " empty" : ""));
        Machine m;
        // The stack top of a new machine is 0, so physical register 0 is ST(0) and can be filled
        // directly.
        m.cpu.st[0] = c.value;
        // 0xFE leaves register 0 alone in use. In the empty case the class must come from this
        // mask and not from the value.
        m.cpu.fpuEmpty = c.empty ? 0xFF : 0xFE;
        // All condition bits start set, so FXAM has to clear those that are not part of the class
        // as well as set its own.
        m.cpu.fpuStatus = kFpuConditions;
        m.run({0xD9, 0xE5, 0xC3});
        EXPECT_EQ(conditions(m.cpu), c.bits);
    }
}

// An instruction the emulator does not carry out must throw a ModFault whose text gives its name,
// its address and its first opcode byte. Two-byte opcodes therefore all report op 0F.
TEST(X86Float, Failures) {
    struct Case {
        std::vector<u8> code;
        const char* text;
    };
    const Case cases[] = {
        {{0x0F, 0x70, 0xC1, 0x1B}, "mmx pshufw at 00100000 (op 0F)"},
        {{0x0F, 0x6F, 0xC1}, "mmx movq at 00100000 (op 0F)"},
        {{0x0F, 0x2A, 0xC1}, "cvtpi2ps at 00100000 (op 0F)"},
        {{0xD9, 0xF4}, "D9 reg at 00100000 (op D9)"},
        {{0xDF, 0x20}, "fbld at 00100000 (op DF)"},
        {{0xDD, 0xC8}, "DD reg at 00100000 (op DD)"},
        {{0x0F, 0xAE, 0x00}, "0F AE at 00100000 (op 0F)"},
    };
    for (const Case& c : cases) {
        Machine m;
        // No RET is appended, because step() runs a single instruction and is expected to throw on
        // it.
        m.memory.writeBlock(kCode, c.code.data(), u32(c.code.size()));
        try {
            m.cpu.step();
            ADD_FAILURE() << c.text << ": no failure";
        } catch (const mh::ModFault& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

// The values the exact routines are tried on: signs, ties, the ends of the double range and
// its denormals.
const double kOperands[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 3.0, 7.0, -7.5, 0.1, 1e-300, -3e-310, 5e-324,
                            2.2250738585072014e-308, 1.7976931348623157e308, -1e308, 123456789.125, 1e22, 6.0};

// Separates the two zeros, but also NaNs with different payloads, so NaN results are checked with
// isnan instead.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// FPREM's and FPREM1's remainders are the exact fmod and IEEE remainder, with the low three
// bits of the quotient of the magnitudes in C0, C3 and C1.
TEST(X86Float, PartialRemaindersAreExact) {
    for (double x : kOperands)
        for (double y : kOperands) {
            // This skips -0.0 too. Division by zero gives a NaN, which is checked at the end of
            // the test.
            if (y == 0) continue;
            EXPECT_TRUE(sameBits(mh::fpuRemainder(x, y, false).value, std::fmod(x, y))) << x << " " << y;
            EXPECT_TRUE(sameBits(mh::fpuRemainder(x, y, true).value, std::remainder(x, y))) << x << " " << y;
        }
    // The library functions give no quotient bits, so these are listed by hand. C0 is bit 2 of the
    // quotient, C3 bit 1 and C1 bit 0.
    struct Case {
        double x, y;
        bool rounded;
        double value;
        u16 bits;
    };
    using mh::kFpuC0, mh::kFpuC1, mh::kFpuC3;
    const Case cases[] = {
        {7.0, 2.0, false, 1.0, kFpuC3 | kFpuC1},         // quotient 3
        {-7.0, 2.0, false, -1.0, kFpuC3 | kFpuC1},
        {7.0, 2.0, true, -1.0, kFpuC0},                  // 3.5 rounds to the even 4
        {2.5, 1.0, true, 0.5, kFpuC3},                   // 2.5 rounds to the even 2
        {3.5, 1.0, true, -0.5, kFpuC0},
        {0.75, 1.0, true, -0.25, kFpuC1},                // |x| < |y|, quotient rounded to 1
        {0.75, 1.0, false, 0.75, 0},
        {13.0, 1.0, false, 0.0, kFpuC0 | kFpuC1},        // quotient 13: low bits 101
        {0x1p100, 3.0, false, 1.0, kFpuC0 | kFpuC1},     // quotient (2^100 - 1) / 3: binary 0101...0101
        {3.0, kInf, false, 3.0, 0},
    };
    for (const Case& c : cases) {
        const mh::FpuRemainder r = mh::fpuRemainder(c.x, c.y, c.rounded);
        EXPECT_TRUE(sameBits(r.value, c.value)) << c.x << " " << c.y << " " << c.rounded << ": " << r.value;
        EXPECT_EQ(r.bits, c.bits) << c.x << " " << c.y << " " << c.rounded;
    }
    EXPECT_TRUE(std::isnan(mh::fpuRemainder(kInf, 2.0, false).value));
    EXPECT_TRUE(std::isnan(mh::fpuRemainder(3.0, 0.0, true).value));
}

// FSCALE's and the 80-bit loads' scaling by a power of two rounds once, to nearest, as ldexp.
TEST(X86Float, ScalingByPowersOfTwoRoundsOnce) {
    for (double v : kOperands)
        for (int n : {0, 1, -1, 52, -52, 1000, -1000, 1023, -1074, -1075, -1076, 2000, -2000, 4000, -4000})
            EXPECT_TRUE(sameBits(mh::fpScale(v, n), std::ldexp(v, n))) << v << " " << n;
    const double smallest = 5e-324;
    EXPECT_TRUE(sameBits(mh::fpScale(3.0, -1075), 2 * smallest));   // 1.5 times the smallest: to even
    EXPECT_TRUE(sameBits(mh::fpScale(1.0, -1075), 0.0));            // half of it: to even, zero
    // Three units of the smallest denormal can be represented, so nothing is rounded.
    EXPECT_TRUE(sameBits(mh::fpScale(3.0, -1074), 3 * smallest));
    EXPECT_TRUE(sameBits(mh::fpScale(-kInf, -5000), -kInf));
    EXPECT_TRUE(std::isnan(mh::fpScale(kNaN, 3)));
}

// FSTP m80 and FLD m80 of every double, denormals included, give it back.
TEST(X86Float, ExtendedFormatRoundTrips) {
    for (double v : kOperands) {
        // Eight bytes of mantissa come first, then two with the 15-bit exponent and the sign.
        u8 bytes[10];
        mh::fpWriteExtended(v, bytes);
        EXPECT_TRUE(sameBits(mh::fpReadExtended(bytes), v)) << v;
        u64 mantissa;
        std::memcpy(&mantissa, bytes, 8);
        // A double's denormals are normal numbers here, because the wider exponent reaches below
        // 2^-1074, so they have the integer bit too.
        EXPECT_EQ(mantissa >> 63, v != 0) << v;   // the integer bit, set for every nonzero value
    }
    u8 bytes[10];
    mh::fpWriteExtended(5e-324, bytes);   // 2^-1074: integer bit alone, exponent 16383 - 1074
    EXPECT_EQ(bytes[7], 0x80);
    // 16383 - 1074 = 15309 = 0x3BCD, stored as CD 3B with the sign bit clear.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 16383 - 1074);
}

}  // namespace
