// The arithmetic behind the x87 and SSE instructions that host doubles do not give directly:
// rounding by a control field, range-checked conversions to integers, the 80-bit memory
// format, the x87 compare and examine bits and the partial remainder's quotient bits.
#pragma once

#include <cstdint>

namespace mh {

// Rounding fields of the x87 control word (bits 10-11) and MXCSR (bits 13-14).
enum FpRounding : unsigned { kRoundNearest = 0, kRoundDown = 1, kRoundUp = 2, kRoundZero = 3 };

// v x 2^n, rounded to nearest once (ties to even) where the result is a denormal; infinities,
// NaNs and zeros pass through, and a too large result is an infinity.
double fpScale(double v, long long n);

// The integer nearest v in the given direction (ties to even), as a double.
double fpRoundToInteger(double v, unsigned rounding);

// Conversions to integers: a NaN or a result outside the type's range gives the processor's
// integer indefinite (the most negative value). No host conversion sees an out-of-range value.
std::int32_t fpToInt32(double v, unsigned rounding);
std::int64_t fpToInt64(double v, unsigned rounding);
std::int16_t fpToInt16(double v, unsigned rounding);

// v rounded to single precision in the given direction.
float fpToFloat(double v, unsigned rounding);

// The 80-bit extended format: 64-bit mantissa with its integer bit, then sign and exponent.
double fpReadExtended(const std::uint8_t bytes[10]);
void fpWriteExtended(double v, std::uint8_t bytes[10]);

// x87 condition bits in the status word.
constexpr std::uint16_t kFpuC0 = 0x0100, kFpuC1 = 0x0200, kFpuC2 = 0x0400, kFpuC3 = 0x4000;
constexpr std::uint16_t kFpuConditions = kFpuC0 | kFpuC1 | kFpuC2 | kFpuC3;

// C3, C2 and C0 of comparing a with b: unordered all three, less C0, equal C3, greater none.
std::uint16_t fpuCompareBits(double a, double b);

// FXAM's class of v in C3, C2 and C0, with its sign in C1; an empty register is its own class.
std::uint16_t fpuExamineBits(double v, bool empty);

// FPREM (truncated quotient, as fmod) and FPREM1 (rounded quotient, as the IEEE remainder):
// the exact remainder, and C0, C3 and C1 from the quotient's low three bits; C2 (reduction
// incomplete) stays clear, since the whole reduction is done at once.
struct FpuRemainder {
    double value;
    std::uint16_t bits;
};
FpuRemainder fpuRemainder(double dividend, double divisor, bool rounded);

}  // namespace mh
