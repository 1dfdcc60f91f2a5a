/* Compares of doubles and singles with NaNs, signed zeros and infinities, the selects the
   compiler writes for them, and fsel itself on every sign class of its first operand. */
#include "fp.h"

static const double kValues[] = {0.0, -0.0, 1.0, -1.0, 2.5, -1e-310, 1e308, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
#define COUNT (int)(sizeof kValues / sizeof kValues[0])

__attribute__((noinline)) static double pick(int i) {
    /* the NaN is made at run time, so the compiler cannot reason about it */
    return i == COUNT - 1 ? kValues[7] - kValues[7] : kValues[i];
}

static double fsel(double a, double c, double b) {
    double d;
    __asm__("fsel %0,%1,%2,%3" : "=f"(d) : "f"(a), "f"(c), "f"(b));
    return d;
}

__attribute__((noinline)) static double maxOf(double a, double b) { return a > b ? a : b; }
__attribute__((noinline)) static float minOf(float a, float b) { return a < b ? a : b; }

int main(void) {
    for (int i = 0; i < COUNT; ++i) {
        unsigned bits = 0;
        unsigned sel = 2166136261u;
        for (int j = 0; j < COUNT; ++j) {
            double a = pick(i), b = pick(j);
            float fa = (float)a, fb = (float)b;
            unsigned r = (a < b) | (a <= b) << 1 | (a == b) << 2 | (a != b) << 3 | (a > b) << 4 | (a >= b) << 5 |
                         (fa < fb) << 6 | (fa == fb) << 7 | (!(a < b) && !(a >= b)) << 8;
            bits = bits * 31u + r;
            sel = foldDouble(sel, maxOf(a, b));
            sel = foldFloat(sel, minOf(fa, fb));
        }
        OSReport("compare %d: %08X select %08X\n", i, bits, sel);
    }
    for (int i = 0; i < COUNT; ++i) {
        double picked = fsel(pick(i), 10.0, 20.0);
        OSReport("fsel %d: %016llX\n", i, doubleBits(picked));
    }
    /* The classic clamp as the compiler writes it. */
    for (int i = 0; i < COUNT; ++i) {
        double v = pick(i);
        double c = v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v;
        OSReport("clamp %d: %016llX\n", i, canonicalDouble(c));
    }
    OSResetSystem(0, 0, 0);
    return 0;
}
