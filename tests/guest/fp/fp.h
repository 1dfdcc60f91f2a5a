/* Printing floating-point results the same way on the console and under qemu-ppc: as bit
   patterns, with every NaN shown as "nan" (NaN payloads and signs differ between the two on
   purpose), and folded into row hashes the same way. */
#pragma once
#include "../e2e/guest.h"

static inline unsigned floatBits(float f) {
    union { float f; unsigned u; } x;
    x.f = f;
    return x.u;
}

static inline unsigned long long doubleBits(double d) {
    union { double d; unsigned long long u; } x;
    x.d = d;
    return x.u;
}

/* A NaN counts as one value, whatever its pattern. */
static inline unsigned long long canonicalDouble(double d) { return d != d ? 0x7FF8000000000000ULL : doubleBits(d); }
static inline unsigned canonicalFloat(float f) { return f != f ? 0x7FC00000u : floatBits(f); }

static inline unsigned foldDouble(unsigned h, double d) {
    unsigned long long b = canonicalDouble(d);
    h = (h ^ (unsigned)(b >> 32)) * 16777619u;
    return (h ^ (unsigned)b) * 16777619u;
}

static inline unsigned foldFloat(unsigned h, float f) { return (h ^ canonicalFloat(f)) * 16777619u; }

static inline void printDouble(const char* label, double d) {
    if (d != d) OSReport("%s nan\n", label);
    else OSReport("%s %016llX\n", label, doubleBits(d));
}

static inline void printFloat(const char* label, float f) {
    if (f != f) OSReport("%s nan\n", label);
    else OSReport("%s %08X\n", label, floatBits(f));
}
