// The exact sum a * b + c as a 128-bit integer times a power of two, rounded once. The larger
// of the product (106 bits) and the addend (53 bits) gets its top bit at bit 125; the smaller
// one's bits shifted out below bit 0 are kept as a 1 in bit 0 (rounding to odd). They are
// lost only when its top lies more than 20 bits below, so the sum keeps its top at bit 124
// or higher and rounds at bit 72 or higher, where every rounding boundary is even and the
// odd stand-in rounds as the exact value would.
#include "runtime/core/host_fma.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ctx.h"
#include "host_cpu.h"

namespace rt {
namespace {

using u128 = unsigned __int128;

constexpr u64 kFraction = (u64{1} << 52) - 1;
constexpr int kTop = 125;

// A finite double as sign, integer significand and the exponent of its last bit.
struct Parts {
    bool negative;
    u64 significand;
    int exponent;
};

Parts partsOf(double v) {
    const u64 bits = std::bit_cast<u64>(v);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    if (biased == 0) return {bits >> 63 != 0, bits & kFraction, -1074};
    return {bits >> 63 != 0, (bits & kFraction) | u64{1} << 52, biased - 1075};
}

int bitLength(u128 v) {
    const u64 hi = static_cast<u64>(v >> 64);
    return hi ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(static_cast<u64>(v));
}

// m * 2^e as m' * 2^to: shifted left exactly, or right with dropped bits kept in bit 0.
u128 alignTo(u128 m, int e, int to) {
    if (e >= to) return m << (e - to);
    const int n = to - e;
    if (n >= 128) return 1;   // m is non-zero
    return m >> n | static_cast<u128>((m & ((u128{1} << n) - 1)) != 0);
}

[[gnu::target("fma")]] double fmaInstruction(double a, double b, double c) { return __builtin_fma(a, b, c); }

// m * 2^e (m > 0) rounded to the nearest double, ties to even.
double roundToDouble(bool negative, u128 m, int e) {
    const int top = bitLength(m) - 1;
    // The last bit kept: 52 below the top, or that of 2^-1074 for a subnormal result.
    const int drop = std::max(top - 52, -1074 - e);
    u64 q = 0;
    if (drop <= 0) {
        q = static_cast<u64>(m << -drop);
    } else if (drop <= top + 1) {   // else below half the smallest subnormal: zero
        q = static_cast<u64>(m >> drop);
        const u128 rest = m & ((u128{1} << drop) - 1), half = u128{1} << (drop - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    int exponent = e + drop;
    if (q == u64{1} << 53) q >>= 1, ++exponent;
    u64 bits = q;   // a subnormal (exponent -1074) or zero
    if (q >> 52) {
        const int biased = exponent + 1075;
        bits = biased >= 0x7FF ? u64{0x7FF} << 52 : static_cast<u64>(biased) << 52 | (q & kFraction);
    }
    return std::bit_cast<double>(bits | static_cast<u64>(negative) << 63);
}

}  // namespace

double exactFma(double a, double b, double c) {
    if (!std::isfinite(a) || !std::isfinite(b)) return a * b + c;   // an infinite or NaN product is exact
    if (!std::isfinite(c)) return c;                                // whatever finite product is added
    if (a == 0 || b == 0) return a * b + c;                         // an exact zero product
    if (c == 0) return a * b;                                       // the non-zero product rounded once
    const Parts x = partsOf(a), y = partsOf(b), z = partsOf(c);
    u128 p = static_cast<u128>(x.significand) * y.significand, s = z.significand;
    const int pe = x.exponent + y.exponent;
    const int e = std::max(pe + bitLength(p), z.exponent + bitLength(s)) - 1 - kTop;
    p = alignTo(p, pe, e);
    s = alignTo(s, z.exponent, e);
    const bool pNegative = x.negative != y.negative;
    if (pNegative == z.negative) return roundToDouble(pNegative, p + s, e);
    if (p == s) return 0.0;   // an exact zero sum is +0 when rounding to nearest
    return p > s ? roundToDouble(pNegative, p - s, e) : roundToDouble(z.negative, s - p, e);
}

double hostFma(double a, double b, double c) {
    static const bool instruction = hostHasFma();
    return instruction ? fmaInstruction(a, b, c) : exactFma(a, b, c);
}

}  // namespace rt
