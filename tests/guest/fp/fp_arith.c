/* Double and single arithmetic over a spread of values: the four operations, fused
   multiply-add forms, negation and absolute value, with infinities, zeros of both signs,
   NaNs, denormals and values near overflow. Single inputs are all exactly representable. */
#include "fp.h"

static const double kDoubles[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, -7.25, 1e300, -1e-300, 4.9406564584124654e-324,
                                  1.0 / 3.0, 123456789.125, -2.5e-10, 1.7976931348623157e308, 1.0 / 0.0, -1.0 / 0.0};
static const float kFloats[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f, -7.25f, 1e30f, -1e-30f, 1.4e-45f,
                                0.333333343f, 16777215.0f, -2.5e-10f, 3.40282347e38f, 1.0f / 0.0f, -1.0f / 0.0f};
#define COUNT 16

/* Keeps the compiler from folding the operations at compile time. */
__attribute__((noinline)) static double dpick(int i) { return kDoubles[i]; }
__attribute__((noinline)) static float fpick(int i) { return kFloats[i]; }

/* NaNs, quiet and signalling, of both signs and with payloads: the sign operations change
   their sign bit alone, on the console and under qemu-ppc alike, so these print in full. */
static const unsigned long long kNaNs[] = {0x7FF8000000000123ULL, 0xFFF4000000000456ULL, 0x7FF0000000000001ULL};
__attribute__((noinline)) static double nanpick(int i) {
    union { unsigned long long u; double d; } v;
    v.u = kNaNs[i];
    return v.d;
}

__attribute__((noinline)) static double fusedD(double a, double b, double c) { return a * b + c; }
__attribute__((noinline)) static double fusedSubD(double a, double b, double c) { return -(a * b - c); }
__attribute__((noinline)) static float fusedF(float a, float b, float c) { return a * b + c; }
__attribute__((noinline)) static float fusedSubF(float a, float b, float c) { return a * b - c; }

/* Single fused forms whose exact result lies just off a single's midpoint: each product is
   the addend's size times 2^-24 + 2^-60 (4097 * 16773121 = 2^36 + 1), whose last bit a double
   sum loses. Rounded once, as the processor rounds, each goes to its nearer neighbour. */
static const float kMidpoints[][3] = {
    {0x1001p-30f, 0xFFF001p-30f, 1.0f},          /* just above 1 + 2^-24: up */
    {-0x1001p-30f, 0xFFF001p-30f, -1.0f},        /* the same below zero */
    {-0x1001p-30f, 0xFFF001p-30f, 0x1.000004p0f}, /* just below 1 + 3 * 2^-24: down */
    {0x1001p-45f, 0xFFF001p-45f, 0x1p-30f},      /* the first, scaled */
};
__attribute__((noinline)) static float midpoint(int i, int k) { return kMidpoints[i][k]; }

int main(void) {
    for (int i = 0; i < COUNT; ++i) {
        unsigned add = 2166136261u, sub = add, mul = add, div = add, fma = add;
        for (int j = 0; j < COUNT; ++j) {
            double a = dpick(i), b = dpick(j);
            add = foldDouble(add, a + b);
            sub = foldDouble(sub, a - b);
            mul = foldDouble(mul, a * b);
            div = foldDouble(div, a / b);
            fma = foldDouble(fma, fusedD(a, b, dpick((i + j) % COUNT)));
            fma = foldDouble(fma, fusedSubD(a, b, dpick((i * 3 + j) % COUNT)));
        }
        OSReport("double %2d: add %08X sub %08X mul %08X div %08X fma %08X\n", i, add, sub, mul, div, fma);
    }
    for (int i = 0; i < COUNT; ++i) {
        unsigned add = 2166136261u, sub = add, mul = add, div = add, fma = add;
        for (int j = 0; j < COUNT; ++j) {
            float a = fpick(i), b = fpick(j);
            add = foldFloat(add, a + b);
            sub = foldFloat(sub, a - b);
            mul = foldFloat(mul, a * b);
            div = foldFloat(div, a / b);
            fma = foldFloat(fma, fusedF(a, b, fpick((i + j) % COUNT)));
            fma = foldFloat(fma, fusedSubF(a, b, fpick((i * 5 + j) % COUNT)));
        }
        OSReport("single %2d: add %08X sub %08X mul %08X div %08X fma %08X\n", i, add, sub, mul, div, fma);
    }
    for (int i = 0; i < (int)(sizeof kMidpoints / sizeof kMidpoints[0]); ++i) {
        float a = midpoint(i, 0), b = midpoint(i, 1), c = midpoint(i, 2);
        OSReport("midpoint %d: %08X %08X\n", i, canonicalFloat(fusedF(a, b, c)), canonicalFloat(fusedSubF(a, b, -c)));
    }
    for (int i = 0; i < COUNT; ++i) {
        double d = dpick(i);
        float f = fpick(i);
        OSReport("signs %2d: %016llX %016llX %08X %08X\n", i, canonicalDouble(-d), canonicalDouble(__builtin_fabs(d)),
                 canonicalFloat(-f), canonicalFloat(__builtin_fabsf(f)));
    }
    for (int i = 0; i < (int)(sizeof kNaNs / sizeof kNaNs[0]); ++i) {
        double d = nanpick(i);
        OSReport("nan signs %d: %016llX %016llX %016llX\n", i, doubleBits(-d), doubleBits(__builtin_fabs(d)),
                 doubleBits(-__builtin_fabs(d)));
    }
    /* A small iteration whose every step depends on the last. */
    double x = 0.1;
    float y = 0.1f;
    for (int k = 0; k < 1000; ++k) {
        x = x * 3.7 * (1.0 - x);
        y = y * 3.7f * (1.0f - y);
    }
    printDouble("logistic double", x);
    printFloat("logistic single", y);
    printDouble("nan arithmetic", dpick(14) - dpick(14));
    OSResetSystem(0, 0, 0);
    return 0;
}
