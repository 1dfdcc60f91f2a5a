// The guest printf formatter: conversions, argument order over registers and the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "boot_fixture.h"
#include "runtime/core/guest_printf.h"

namespace {

using namespace rt;

// The format has 0x400 bytes before the string area begins, and the stack lies well clear of both.
constexpr u32 kFmt = 0x80300000, kStr = 0x80300400, kStack = 0x80310000;

// The integers must fit in r4 to r10 and the doubles in f1 to f8, because format() fills registers
// only. Arguments on the stack have tests of their own below.
struct Row {
    const char* format;
    std::vector<u32> ints;       // r4 on
    std::vector<double> floats;  // f1 on
    const char* expected;
};

class GuestPrintf : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { boot_fixture::install(); }
    std::string format(const Row& row) {
        std::memset(hostp(kFmt), 0, 0x400);
        std::memcpy(hostp(kFmt), row.format, std::strlen(row.format) + 1);
        std::memcpy(hostp(kStr), "guest", 6);
        Ctx c;
        c.r[1] = kStack;
        for (size_t i = 0; i < row.ints.size(); ++i) c.r[4 + i] = row.ints[i];
        for (size_t i = 0; i < row.floats.size(); ++i) c.f[1 + i] = row.floats[i];
        // The last two numbers are the first integer and first floating-point registers to read,
        // r4 and f1.
        return guestPrintf(c, kFmt, 4, 1);
    }
};

TEST_P(GuestPrintf, Formats) { EXPECT_EQ(format(GetParam()), GetParam().expected) << GetParam().format; }

// Some rows differ from host printf. A 64-bit value takes a register pair that starts at an odd
// number, so %lld skips r4 and joins r5 and r6: 1 * 2^32 + 2 = 4294967298. The h modifier does not
// cut the value to 16 bits, %p prints eight hex digits and ignores its width, and a null string
// prints as (null). A negative star width aligns left, and a negative star precision counts as
// none. Unknown conversions are copied through unchanged, while one cut off by the end of the text
// is dropped.
INSTANTIATE_TEST_SUITE_P(Rows, GuestPrintf, ::testing::Values(
    Row{"[%5.2f|%-4d|%s]", {7, 0}, {3.14159}, "[ 3.14|7   |(null)]"},
    Row{"[%*d]", {6, 42}, {}, "[    42]"},
    Row{"[%*d]", {static_cast<u32>(-6), 42}, {}, "[42    ]"},
    Row{"%lld", {0, 1, 2}, {}, "4294967298"},
    Row{"%hd", {0x12345}, {}, "74565"},
    Row{"%ld %lu", {static_cast<u32>(-1), static_cast<u32>(-1)}, {}, "-1 4294967295"},
    Row{"%p", {0x80001234}, {}, "80001234"},
    Row{"%-20p|", {0x1234}, {}, "00001234|"},
    Row{"%d %u %x %X %o %i", {static_cast<u32>(-2), static_cast<u32>(-2), 255, 255, 8, 3}, {}, "-2 4294967294 ff FF 10 3"},
    Row{"%#x %+d % d %05d", {255, 5, 5, 42}, {}, "0xff +5  5 00042"},
    Row{"%.3s|%8s|%-8s|", {kStr, kStr, kStr}, {}, "gue|   guest|guest   |"},
    Row{"%c%c%lc%llc", {'a', 'b', 'c', 0, 'd'}, {}, "abcd"},
    Row{"%.*d|%.*d", {3, 7, static_cast<u32>(-1), 7}, {}, "007|7"},
    Row{"%.2c|", {'x'}, {}, "x|"},
    Row{"%e %g %E", {}, {1.5, 0.25, 100.0}, "1.500000e+00 0.25 1.000000E+02"},
    Row{"100%%", {}, {}, "100%"},
    Row{"%y %n %k", {}, {}, "%y %n %k"},
    Row{"%-3.1q!", {}, {}, "%-3.1q!"},
    Row{"before %", {}, {}, "before "},
    Row{"before %-08.3l", {}, {}, "before "}));

TEST(GuestPrintfArgs, NinthIntegerAndDoubleComeFromTheStack) {
    boot_fixture::install();
    const char* fmt = "%d %d %d %d %d %d %d %d|%f %f %f %f %f %f %f %f %f %d";
    std::memcpy(hostp(kFmt), fmt, std::strlen(fmt) + 1);
    Ctx c;
    c.r[1] = kStack;
    // Each register holds its own number, so the output shows which one was read.
    for (u32 i = 4; i <= 10; ++i) c.r[i] = i;
    for (u32 i = 1; i <= 8; ++i) c.f[i] = i;
    wr32(kStack + 8, 11);                      // stack word 0: the eighth integer (after r4 to r10)
    u64 nine = bits64(9.0);                    // the ninth double: the next even slot, 2 and 3
    // The double needs an even slot, so slot 1 is skipped. The guest is big-endian, so the high
    // word goes first.
    wr32(kStack + 8 + 8, static_cast<u32>(nine >> 32));
    wr32(kStack + 8 + 12, static_cast<u32>(nine));
    wr32(kStack + 8 + 16, 12);                 // then the next integer from slot 4
    EXPECT_EQ(guestPrintf(c, kFmt, 4, 1),
              "4 5 6 7 8 9 10 11|1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 "
              "9.000000 12");
}

TEST(GuestPrintfArgs, LongLongAfterTheRegistersComesFromTheStackUnaligned) {
    boot_fixture::install();
    const char* fmt = "%d %d %d %d %d %d %lld %d";
    std::memcpy(hostp(kFmt), fmt, std::strlen(fmt) + 1);
    Ctx c;
    c.r[1] = kStack;
    for (u32 i = 4; i <= 10; ++i) c.r[i] = i;
    // The six %d take r4 to r9. A pair cannot start at the even r10, so it moves to the stack
    // whole, and the last %d reads stack word 2. Going back to r10 would print 10 instead of 77.
    wr32(kStack + 8, 0);   // r10 is left behind: the pair is stack words 0 and 1
    wr32(kStack + 12, 5);
    wr32(kStack + 16, 77);
    EXPECT_EQ(guestPrintf(c, kFmt, 4, 1), "4 5 6 7 8 9 5 77");
}

TEST(GuestPrintfArgs, LongTextsAreCutAndBounded) {
    boot_fixture::install();
    std::string longText(2000, 'z');
    std::memcpy(hostp(kStr), longText.c_str(), longText.size() + 1);
    std::memcpy(hostp(kFmt), "%s", 3);
    Ctx c;
    c.r[4] = kStr;
    // One conversion yields at most 511 characters, so the 2000-character string is cut.
    EXPECT_EQ(guestPrintf(c, kFmt, 4, 1), std::string(511, 'z'));
    // Widths and precisions beyond what can show in a piece print as the widest that can,
    // at once: the host formatter is never handed a width of billions to pad out.
    c.r[4] = 42;
    std::memcpy(hostp(kFmt), "%999999999999d", 15);
    // The number is aligned right, so its digits fall past the cut and only padding is left.
    EXPECT_EQ(guestPrintf(c, kFmt, 4, 1), std::string(511, ' '));
    std::memcpy(hostp(kFmt), "[%-*d]", 7);
    c.r[4] = 0x7FFFFFFF;
    c.r[5] = 42;
    // The limit holds for each piece: 42 and 509 spaces make 511, and the brackets are added
    // outside it.
    EXPECT_EQ(guestPrintf(c, kFmt, 4, 1), "[42" + std::string(509, ' ') + "]");
    std::memcpy(hostp(kFmt), "%.*f", 5);
    c.r[4] = 0x7FFFFFFF;
    c.f[1] = 0.5;
    // The same limit bounds a precision: three characters and 508 zeros make 511.
    EXPECT_EQ(guestPrintf(c, kFmt, 4, 1), "0.5" + std::string(508, '0'));
}

}  // namespace
