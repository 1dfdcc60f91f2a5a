#include "modhost/x86/fp_math.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace mh {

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
    if (rounding == kRoundUp) return above ? nearest : std::nextafter(nearest, inf);
    if (rounding == kRoundDown) return above ? std::nextafter(nearest, -inf) : nearest;
    return above == (v > 0) ? std::nextafter(nearest, 0.0f) : nearest;   // toward zero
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
        value = std::ldexp(double(mantissa), exponent - 16383 - 63);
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
        int x;
        const double f = std::frexp(std::fabs(v), &x);
        mantissa = std::uint64_t(std::ldexp(f, 64));
        exponent = unsigned(x + 16382);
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
    // remquo gives at least the low three bits of the rounded quotient of the magnitudes; the
    // truncated quotient is one less where the rounded remainder came out negative.
    int quotient = 0;
    const double nearest = std::remquo(std::fabs(dividend), std::fabs(divisor), &quotient);
    double value;
    if (rounded) {
        value = std::remainder(dividend, divisor);
    } else {
        value = std::fmod(dividend, divisor);
        if (nearest < 0) --quotient;
    }
    if (std::isnan(value)) return {value, 0};
    const unsigned q = unsigned(quotient) & 7;
    const std::uint16_t bits = (q & 4 ? kFpuC0 : 0) | (q & 2 ? kFpuC3 : 0) | (q & 1 ? kFpuC1 : 0);
    return {value, bits};
}

}  // namespace mh
