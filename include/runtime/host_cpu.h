// The host processor's instruction sets, from CPUID. Freestanding: the launcher asks it to pick
// the game module's build, and the module's entry to use fused multiply-adds and to refuse a
// processor its build does not run on.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace rt {

struct CpuidWords {
    unsigned a, b, c, d;
};

inline CpuidWords cpuid(unsigned leaf, unsigned sub = 0) {
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(sub));
    return {static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]), static_cast<unsigned>(r[2]),
            static_cast<unsigned>(r[3])};
#elif defined(__x86_64__)
    CpuidWords r;
    asm("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(sub));
    return r;
#else
    (void)leaf, (void)sub;
    return {0, 0, 0, 0};
#endif
}

inline bool allBits(unsigned word, unsigned bits) { return (word & bits) == bits; }

// The processor has AVX and the system saves its registers (OSXSAVE, and XCR0's SSE and AVX state).
inline bool hostKeepsAvx() {
    if (!allBits(cpuid(1).c, 1u << 27 | 1u << 28)) return false;
#if defined(_MSC_VER) && !defined(__clang__)
    const unsigned long long xcr0 = _xgetbv(0);
#elif defined(__x86_64__)
    unsigned lo, hi;
    asm("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const unsigned long long xcr0 = static_cast<unsigned long long>(hi) << 32 | lo;
#else
    const unsigned long long xcr0 = 0;
#endif
    return (xcr0 & 6) == 6;
}

// Fused multiply-add instructions (FMA3) that the system lets run.
inline bool hostHasFma() { return hostKeepsAvx() && allBits(cpuid(1).c, 1u << 12); }

// Everything `-march=x86-64-v3` compiles for: level 2 (SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT,
// CMPXCHG16B, LAHF/SAHF) and AVX, AVX2, BMI1, BMI2, F16C, FMA, LZCNT and MOVBE.
inline bool hostRunsX86_64v3() {
    if (cpuid(0).a < 7 || cpuid(0x80000000u).a < 0x80000001u || !hostKeepsAvx()) return false;
    constexpr unsigned kLeaf1 = 1u << 0 | 1u << 9 | 1u << 12 | 1u << 13 | 1u << 19 | 1u << 20 | 1u << 22 |
                                1u << 23 | 1u << 29;  // SSE3 SSSE3 FMA CX16 SSE4.1 SSE4.2 MOVBE POPCNT F16C
    constexpr unsigned kLeaf7 = 1u << 3 | 1u << 5 | 1u << 8;  // BMI1 AVX2 BMI2
    constexpr unsigned kExtended = 1u << 0 | 1u << 5;        // LAHF/SAHF LZCNT
    return allBits(cpuid(1).c, kLeaf1) && allBits(cpuid(7).b, kLeaf7) && allBits(cpuid(0x80000001u).c, kExtended);
}

}  // namespace rt
