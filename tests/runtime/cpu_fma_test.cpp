// The runtime's fused multiply-add, rounded once: the integer form for hosts without the
// instruction, and rt::hostFma, which the interpreter and the game module use.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "host_cpu.h"
#include "runtime/core/cpu.h"
#include "runtime/core/host_fma.h"

namespace {

using std::uint64_t;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    double a, b, c, want;
    const char* what;
};
// Each exact sum sits where one rounding and two part ways, or at the edges of the range.
constexpr Case kCases[] = {
    {0x1.5555555555555p-2, 3, 0x1.999999999999ap-4, 0x1.1999999999999p+0, "1/3 * 3 + 0.1, rounded twice ends in a"},
    {3, 0x1.5555555555555p-2, -1, -0x1p-54, "the product's rounding error"},
    {0x1.00000004p+0, 0x1.00000004p+0, -0x1.00000008p+0, 0x1p-60, "all but the product's last bit cancels"},
    {0x1.0000004p+0, 0x1.0000002p+0, -0x1.8p-26, 1, "1 + 2^-53: a tie, to the even 1"},
    {0x1.0000004p+0, 0x1.0000002p+0, -0x1.7fffffcp-26, 0x1.0000000000002p+0, "a tie, to the even one above"},
    {0x1.8p-540, 0x1p-535, 0x1p-1074, 0x1p-1073, "subnormal: 1.75 smallest steps"},
    {0x1p-1074, 2, 0x1p-1074, 0x1.8p-1073, "subnormal operands"},
    {0x1p-1074, 0x1p-1074, -0x1p-1074, -0x1p-1074, "a product far below the addend"},
    {0x1.fffffffffffffp1023, 1, 0x1p970, kInf, "half a step above the largest double: a tie, to infinity"},
    {0x1.fffffffffffffp1023, 1, 0x1p969, 0x1.fffffffffffffp1023, "a quarter step above the largest double"},
    {0x1p1000, 0x1p24, -0x1.fffffffffffffp1023, 0x1p971, "a product beyond the range, a sum within it"},
    {1e300, 1e300, -kInf, -kInf, "an infinite addend and a product beyond the range"},
    {1, 1, -1, 0.0, "an exact zero sum is +0"},
    {-1, 1, 1, 0.0, "an exact zero sum is +0, either way round"},
    {-0x1p-600, 0x1p-600, 0, -0.0, "a product too small for a double keeps its sign"},
    {-0.0, 1, -0.0, -0.0, "-0 + -0"},
    {0.0, -1, 0.0, 0.0, "-0 + +0"},
};

void expectSameDouble(double got, double want, const char* what) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << what << ": " << got << " (" << std::hexfloat
                                                                          << got << "), not " << want;
}

TEST(FusedMultiplyAdd, RoundsOnce) {
    for (const Case& t : kCases) {
        expectSameDouble(rt::exactFma(t.a, t.b, t.c), t.want, t.what);
        expectSameDouble(rt::hostFma(t.a, t.b, t.c), t.want, t.what);
    }
}

TEST(FusedMultiplyAdd, NotANumberInNotANumberOut) {
    const double rows[][3] = {{kInf, 0, 1}, {kNaN, 1, 1}, {1, 1, kNaN}, {kInf, 1, -kInf}};
    for (const auto& r : rows) {
        EXPECT_TRUE(std::isnan(rt::exactFma(r[0], r[1], r[2]))) << r[0] << " * " << r[1] << " + " << r[2];
        EXPECT_TRUE(std::isnan(rt::hostFma(r[0], r[1], r[2]))) << r[0] << " * " << r[1] << " + " << r[2];
    }
}

// Against the processor's instruction: random operands of the sizes where the sum cancels,
// lands among the subnormals or leaves the range.
[[gnu::target("fma")]] double fmaInstruction(double a, double b, double c) { return __builtin_fma(a, b, c); }

TEST(FusedMultiplyAdd, AgreesWithTheInstruction) {
    if (!rt::hostHasFma()) GTEST_SKIP() << "this processor has no fused multiply-add instruction";
    std::mt19937_64 random(50);
    // A double of random sign and fraction with a biased exponent in [lo, hi] (0: subnormal).
    auto draw = [&random](int lo, int hi) {
        const uint64_t exponent = static_cast<uint64_t>(lo) + random() % static_cast<uint64_t>(hi - lo + 1);
        return std::bit_cast<double>((random() & (uint64_t{1} << 63 | ((uint64_t{1} << 52) - 1))) | exponent << 52);
    };
    auto nearNegativeOf = [&random](double v) {   // -v moved a few steps either way
        return std::bit_cast<double>(std::bit_cast<uint64_t>(-v) + random() % 7 - 3);
    };
    int differing = 0;
    for (int i = 0; i < 300000 && differing < 10; ++i) {
        double a, b, c;
        switch (i % 5) {
        case 0: a = draw(1000, 1046), b = draw(1000, 1046), c = draw(980, 1066); break;   // near 1
        case 1: a = draw(0, 2046), b = draw(0, 2046), c = draw(0, 2046); break;          // anywhere
        case 2: a = draw(1000, 1046), b = draw(1000, 1046), c = nearNegativeOf(a * b); break;
        case 3: a = draw(400, 600), b = draw(400, 600), c = draw(0, 60); break;          // subnormal sums
        default: a = draw(1500, 2046), b = draw(1000, 1100), c = -draw(2040, 2046); break;  // beyond the range
        }
        const double want = fmaInstruction(a, b, c), got = rt::exactFma(a, b, c);
        if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) || (std::isnan(got) && std::isnan(want))) continue;
        ++differing;
        ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << ": " << got << ", not " << want;
    }
}

}  // namespace
