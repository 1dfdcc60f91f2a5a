/*
 * Turns a running number into one concrete call: the function, how it returns and its argument
 * words. fp_call walks the function table, taking off the number of cases calls() gives for each
 * entry, and what remains picks inputs from value(), pairValues, ints or longs, or an array
 * length. Nothing is kept between calls, so the same number and address give the same words. The
 * test matches results by this number alone, so table order and list lengths fix which stored
 * result belongs to which call.
 */
#include "fp_calls.h"

#include <stddef.h>
#include <string.h>

/* The values of the floating-point cases: zeros, ones, halves, the integer limits and just
 * past them, the extreme normal doubles and floats, infinities, a quiet and a signalling NaN. */
static double value(int k) {
    static const uint64_t nans[] = {0x7FF8000000000000ull, 0x7FF4000000000000ull};
    static const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -0.5, 3.5, -2.5, 0.1, 1e10, -123456.75,
        2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 2147483647.5, -2147483648.5,
        4294967295.0, 4294967296.0, 9223372036854775807.0, -9223372036854775808.0, 1.8446744073709552e19,
        1.7976931348623157e308, 2.2250738585072014e-308, 3.4028234663852886e38, 1.1754943508222875e-38,
        1e300, -1e-300, 16777217.0, 1.0 / 0.0, -1.0 / 0.0};
    const int plain = (int)(sizeof values / sizeof values[0]);
    if (k < plain) return values[k];
    double d;
    memcpy(&d, &nans[k - plain], 8);
    return d;
}
/* 32 plain values and 2 NaNs. value() checks no bounds, so this has to change together with its
   tables. */
static const int kValues = 34;

const struct FpArrays kFpArrays = {
    {1.5, -2.25, 1e10, 3.0, 0.125, -7.0, 1e-5, 42.0},
    {1.0f, 2.0f, -3.5f, 0.25f, 1e6f, -1e-3f, 7.0f, 0.5f},
    {0.5f, -1.0f, 2.0f, 8.0f, 1e-6f, 3.0f, -0.25f, 4.0f},
};

/* Narrowing changes some cases: 16777217.0 becomes 16777216.0f, 1e300 becomes infinity and -1e-300
   becomes -0.0f. */
static uint32_t floatWord(double v) {
    float f = (float)v;
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}
/* The low half lands in w[0], as x86 lays a double out on the stack: 1.0 gives 0, then 0x3FF00000. */
static void doubleWords(double v, uint32_t* w) { memcpy(w, &v, 8); }

/* One-argument functions run over every value, two-argument ones over the pairs of a
 * shorter list, the array functions over lengths 0 to 8. */
enum Shape { kD, kF, kDD, kFF, kToInt, kToInt64, kToUint, kFToInt, kFromInt, kFromInt64, kFromUint, kSum, kDot, kMixed };
struct Function {
    const char* name;
    enum Shape shape;
    enum FpResult result;
};
static const struct Function functions[] = {
    {"dpoly", kD, kFpDouble},      {"fpoly", kF, kFpFloat},        {"droot", kD, kFpDouble},
    {"froot", kF, kFpFloat},       {"dtoi", kToInt, kFpInt32},     {"dtoll", kToInt64, kFpInt64},
    {"dtou", kToUint, kFpInt32},   {"ftoi", kFToInt, kFpInt32},    {"itod", kFromInt, kFpDouble},
    {"lltof", kFromInt64, kFpFloat}, {"utod", kFromUint, kFpDouble}, {"dround", kToInt, kFpInt32},
    {"classify", kD, kFpInt32},    {"fclassify", kF, kFpInt32},    {"dfmod", kDD, kFpDouble},
    {"ffmod", kFF, kFpFloat},      {"dmin", kDD, kFpDouble},       {"fmax_", kFF, kFpFloat},
    {"dless", kDD, kFpInt32},      {"dunordered", kDD, kFpInt32},  {"dsum", kSum, kFpDouble},
    {"fdot", kDot, kFpFloat},      {"mixed", kMixed, kFpDouble},
};

/* Indices into value(), not values: 30 and 31 are the infinities and 32 the quiet NaN. */
static const int pairValues[] = {0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 13, 23, 27, 30, 31, 32};
static const int kPairValues = (int)(sizeof pairValues / sizeof pairValues[0]);
static const int32_t ints[] = {0, 1, -1, 7, -100, 16777217, 2147483647, -2147483647 - 1};
static const int64_t longs[] = {0, -3, 9007199254740993ll, -9223372036854775807ll - 1, 9223372036854775807ll, 16777217};

static int calls(enum Shape shape) {
    switch (shape) {
    case kDD: case kFF: return kPairValues * kPairValues;
    case kFromInt: case kFromUint: return (int)(sizeof ints / sizeof ints[0]);
    case kFromInt64: return (int)(sizeof longs / sizeof longs[0]);
    case kSum: case kDot: return 9;
    case kMixed: return kPairValues;
    default: return kValues;
    }
}

int fp_call(int n, uint32_t arrays_address, struct FpCall* call) {
    const int count = (int)(sizeof functions / sizeof functions[0]);
    /* For n = 36, dpoly takes off its 34 cases and leaves 2, so the call is fpoly with value(2),
       1.0f. */
    int f = 0;
    while (f < count && n >= calls(functions[f].shape)) n -= calls(functions[f++].shape);
    if (f == count) return 0;
    /* The runners pass all six words whatever the function takes, so the unused ones must hold a
       defined value. */
    memset(call, 0, sizeof *call);
    call->function = functions[f].name;
    call->result = functions[f].result;
    uint32_t* w = call->words;
    switch (functions[f].shape) {
    case kD: case kToInt: case kToInt64: case kToUint: doubleWords(value(n), w); break;
    case kF: case kFToInt: w[0] = floatWord(value(n)); break;
    case kDD:
        /* The quotient picks the first operand and the remainder the second: n = 20 gives entries
           1 and 4, the pair -0.0 and 0.5. */
        doubleWords(value(pairValues[n / kPairValues]), w);
        doubleWords(value(pairValues[n % kPairValues]), w + 2);
        break;
    case kFF:
        w[0] = floatWord(value(pairValues[n / kPairValues]));
        w[1] = floatWord(value(pairValues[n % kPairValues]));
        break;
    case kFromInt: case kFromUint: w[0] = (uint32_t)ints[n]; break;
    case kFromInt64: memcpy(w, &longs[n], 8); break;
    case kSum:
        /* The array d is the first member of FpArrays, so its address is that of the struct. */
        w[0] = arrays_address;
        w[1] = (uint32_t)n;
        break;
    case kDot:
        w[0] = arrays_address + (uint32_t)offsetof(struct FpArrays, a);
        w[1] = arrays_address + (uint32_t)offsetof(struct FpArrays, b);
        w[2] = (uint32_t)n;
        break;
    case kMixed:
        /* The double list runs backwards against the float list: n = 0 pairs 0.0f with the quiet
           NaN, n = 1 pairs -0.0f with minus infinity. */
        w[0] = floatWord(value(pairValues[n]));
        w[1] = (uint32_t)ints[n % 8];
        doubleWords(value(pairValues[kPairValues - 1 - n]), w + 2);
        break;
    }
    return 1;
}
