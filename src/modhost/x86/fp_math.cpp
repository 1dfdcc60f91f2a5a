#include "modhost/x86/fp_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mh {

namespace {

constexpr std::uint64_t kSign = 0x8000000000000000ull, kFraction = 0x000FFFFFFFFFFFFFull;
constexpr std::uint64_t kInteger = 0x0010000000000000ull;   // the implicit bit of a normal double

std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

double fromBits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

// A finite nonzero |v| as significand x 2^(exponent - 1075), the significand in [2^52, 2^53)
// (a denormal is normalised, its exponent going below 1).
struct Parts {
    std::uint64_t significand;
    int exponent;
};

Parts partsOf(double v) {
    const std::uint64_t b = bitsOf(v);
    const int biased = int(b >> 52 & 0x7FF);
    const std::uint64_t fraction = b & kFraction;
    if (biased != 0) return {fraction | kInteger, biased};
    const int shift = __builtin_clzll(fraction) - 11;
    return {fraction << shift, 1 - shift};
}

bool finiteNonZero(double v) { return std::isfinite(v) && v != 0; }

// The nearest float after f in the direction of toward (f not a NaN, not equal to toward).
float nextFloat(float f, float toward) {
    if (f == 0) return toward > 0 ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    b = (f < toward) == (f > 0) ? b + 1 : b - 1;   // away from zero, or toward it
    std::memcpy(&f, &b, 4);
    return f;
}

}  // namespace

double fpScale(double v, long long n) {
    if (!finiteNonZero(v)) return v;
    const std::uint64_t sign = bitsOf(v) & kSign;
    const Parts p = partsOf(v);
    const long long e = p.exponent + std::clamp(n, -4096ll, 4096ll);   // the biased exponent of the result
    if (e >= 0x7FF) return fromBits(sign | 0x7FF0000000000000ull);
    if (e >= 1) return fromBits(sign | std::uint64_t(e) << 52 | (p.significand & kFraction));
    // A denormal result: the significand shifted right, rounded to nearest, ties to even. A
    // carry into bit 52 gives the smallest normal number, whose bits are the same.
    const long long shift = 1 - e;
    if (shift > 54) return fromBits(sign);
    const std::uint64_t kept = p.significand >> shift, rest = p.significand & ((1ull << shift) - 1);
    const std::uint64_t half = 1ull << (shift - 1);
    return fromBits(sign | (kept + (rest > half || (rest == half && (kept & 1)))));
}

double fpRoundToInteger(double v, unsigned rounding) {
    // From 2^52 up every double is an integer (infinities and NaNs pass through too); below it
    // the conversion to a 64-bit integer truncates exactly.
    if (!(std::fabs(v) < 4503599627370496.0)) return v;
    const auto whole = static_cast<std::int64_t>(v);
    double r = static_cast<double>(whole);
    switch (rounding & 3) {
    case kRoundDown: r -= r > v; break;
    case kRoundUp: r += r < v; break;
    case kRoundZero: break;
    default: {
        const double rest = std::fabs(v - r);   // exact, below 1
        if (rest > 0.5 || (rest == 0.5 && (whole & 1))) r += v < 0 ? -1.0 : 1.0;
        break;
    }
    }
    return std::copysign(r, v);   // a zero result keeps the sign of v, as the processor's does
}

std::int32_t fpToInt32(double v, unsigned rounding) {
    const double r = fpRoundToInteger(v, rounding);
    return r >= -2147483648.0 && r <= 2147483647.0 ? std::int32_t(r) : std::numeric_limits<std::int32_t>::min();
}

std::int64_t fpToInt64(double v, unsigned rounding) {
    const double r = fpRoundToInteger(v, rounding);
    return r >= -9223372036854775808.0 && r < 9223372036854775808.0 ? std::int64_t(r)
                                                                     : std::numeric_limits<std::int64_t>::min();
}

std::int16_t fpToInt16(double v, unsigned rounding) {
    const double r = fpRoundToInteger(v, rounding);
    return r >= -32768.0 && r <= 32767.0 ? std::int16_t(r) : std::numeric_limits<std::int16_t>::min();
}

float fpToFloat(double v, unsigned rounding) {
    const float nearest = float(v);
    rounding &= 3;
    if (rounding == kRoundNearest || std::isnan(v) || double(nearest) == v) return nearest;
    const bool above = double(nearest) > v;   // infinities compare too: rounding toward a finite bound
    const float inf = std::numeric_limits<float>::infinity();
    if (rounding == kRoundUp) return above ? nearest : nextFloat(nearest, inf);
    if (rounding == kRoundDown) return above ? nextFloat(nearest, -inf) : nearest;
    return above == (v > 0) ? nextFloat(nearest, 0.0f) : nearest;   // toward zero
}

double fpReadExtended(const std::uint8_t bytes[10]) {
    std::uint64_t mantissa;
    std::memcpy(&mantissa, bytes, 8);
    const unsigned word = unsigned(bytes[8]) | unsigned(bytes[9]) << 8;
    const int exponent = int(word & 0x7FFF);
    const bool negative = word & 0x8000;
    double value;
    if (exponent == 0x7FFF && (mantissa << 1) != 0) {
        // A NaN keeps its payload's top bits, as the processor's conversion to double does.
        std::uint64_t bits = 0x7FF0000000000000ull | (mantissa << 1 >> 12);
        if ((bits & 0x000FFFFFFFFFFFFFull) == 0) bits |= 1;
        std::memcpy(&value, &bits, 8);
    } else {
        value = fpScale(double(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

void fpWriteExtended(double v, std::uint8_t bytes[10]) {
    std::uint64_t mantissa = 0;
    unsigned exponent = 0;
    if (std::isnan(v) || std::isinf(v)) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        mantissa = 0x8000000000000000ull | (bits & 0x000FFFFFFFFFFFFFull) << 11;
        exponent = 0x7FFF;
    } else if (v != 0) {
        // |v| = significand x 2^(e - 1075): the integer bit moves from bit 52 to bit 63.
        const Parts p = partsOf(v);
        mantissa = p.significand << 11;
        exponent = unsigned(p.exponent + 16383 - 1023);
    }
    if (std::signbit(v)) exponent |= 0x8000;
    std::memcpy(bytes, &mantissa, 8);
    bytes[8] = std::uint8_t(exponent);
    bytes[9] = std::uint8_t(exponent >> 8);
}

std::uint16_t fpuCompareBits(double a, double b) {
    if (std::isunordered(a, b)) return kFpuC3 | kFpuC2 | kFpuC0;
    if (a < b) return kFpuC0;
    if (a == b) return kFpuC3;
    return 0;
}

std::uint16_t fpuExamineBits(double v, bool empty) {
    const std::uint16_t sign = std::signbit(v) ? kFpuC1 : 0;
    if (empty) return sign | kFpuC3 | kFpuC0;
    switch (std::fpclassify(v)) {
    case FP_NAN: return sign | kFpuC0;
    case FP_INFINITE: return sign | kFpuC2 | kFpuC0;
    case FP_ZERO: return sign | kFpuC3;
    default: return sign | kFpuC2;   // a double denormal is a normal number in an 80-bit register
    }
}

FpuRemainder fpuRemainder(double dividend, double divisor, bool rounded) {
    if (std::isnan(dividend) || std::isnan(divisor)) return {dividend + divisor, 0};
    if (std::isinf(dividend) || divisor == 0) return {std::numeric_limits<double>::quiet_NaN(), 0};
    if (std::isinf(divisor) || dividend == 0) return {dividend, 0};
    // Long division of the magnitudes' significands, one quotient bit per exponent step: the
    // remainder (below the divisor) and the truncated quotient's low bits are exact.
    const Parts x = partsOf(dividend), y = partsOf(divisor);
    const double ax = std::fabs(dividend), ay = std::fabs(divisor);
    std::uint64_t quotient = 0;
    double magnitude = ax;   // the truncated remainder
    std::uint64_t r = 0;
    if (x.exponent >= y.exponent) {
        r = x.significand;
        for (int k = x.exponent - y.exponent;; --k) {
            quotient <<= 1;
            if (r >= y.significand) r -= y.significand, quotient |= 1;
            if (k == 0) break;
            r <<= 1;
        }
        magnitude = fpScale(double(r), y.exponent - 1075);
    }
    bool flip = false;
    if (rounded) {
        // The quotient rounded to nearest, ties to even: one more where the remainder is above
        // half the divisor, which leaves the divisor minus it, of the other sign (exact).
        const bool above = x.exponent >= y.exponent ? 2 * r > y.significand || (2 * r == y.significand && (quotient & 1))
                                                    : 2 * ax > ay;
        if (above) magnitude = ay - magnitude, ++quotient, flip = true;
    }
    const bool negative = std::signbit(dividend) != flip;
    const unsigned q = unsigned(quotient) & 7;
    const std::uint16_t bits = (q & 4 ? kFpuC0 : 0) | (q & 2 ? kFpuC3 : 0) | (q & 1 ? kFpuC1 : 0);
    return {negative ? -magnitude : magnitude, bits};
}

}  // namespace mh
