/* Conversions: integers to double and single, doubles and singles to integers (truncating),
   double to single rounding (frsp), single to double widening, with values at the edges of
   the integer range, halves, NaN and infinities. */
#include "fp.h"

static const double kValues[] = {0.0, -0.0, 0.4, 0.5, 0.6, 1.5, 2.5, -2.5, -3.5, 1e9, -1e9, 2147483647.0,
                                 2147483647.75, 2147483648.0, -2147483648.0, -2147483649.0, 1e20, -1e20,
                                 0.1, 1.0 / 3.0, 16777217.0, 3.4028235677973366e38, 1e-40, 1.0 / 0.0,
                                 -1.0 / 0.0, 123.456};
#define COUNT (int)(sizeof kValues / sizeof kValues[0])
static const int kInts[] = {0, 1, -1, 7, -7, 16777217, -16777217, 0x7FFFFFFF, (int)0x80000000, 1234567891};
#define INTS (int)(sizeof kInts / sizeof kInts[0])

__attribute__((noinline)) static double pick(int i) { return kValues[i]; }
__attribute__((noinline)) static int ipick(int i) { return kInts[i]; }
__attribute__((noinline)) static int toInt(double d) { return (int)d; }
__attribute__((noinline)) static int floatToInt(float f) { return (int)f; }
__attribute__((noinline)) static float toFloat(double d) { return (float)d; }
__attribute__((noinline)) static double widen(float f) { return f; }

/* The integer results of out-of-range conversions are the saturated values both systems give. */
int main(void) {
    for (int i = 0; i < COUNT; ++i) {
        double d = pick(i);
        float f = toFloat(d);
        OSReport("value %2d: int %d single %08X widened %016llX single->int %d\n", i, toInt(d), canonicalFloat(f),
                 canonicalDouble(widen(f)), floatToInt(f));
    }
    for (int i = 0; i < INTS; ++i) {
        int v = ipick(i);
        unsigned u = (unsigned)v;
        OSReport("int %2d: double %016llX unsigned %016llX single %08X\n", i, doubleBits((double)v),
                 doubleBits((double)u), floatBits((float)v));
    }
    double nan = pick(23) - pick(23);
    OSReport("nan: int %d single->int %d single nan %d\n", toInt(nan), floatToInt(toFloat(nan)), toFloat(nan) != toFloat(nan));
    /* Unsigned conversions of the positive range. */
    for (int i = 0; i < 12; ++i) {
        double d = pick(i) < 0 ? -pick(i) : pick(i);
        OSReport("unsigned %2d: %u\n", i, (unsigned)d);
    }
    OSResetSystem(0, 0, 0);
    return 0;
}
