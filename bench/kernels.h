/* Compute kernels for comparing translated code with native code and with qemu-ppc. Each
   program includes this file with one of BENCH_INTEGER, BENCH_MEMORY or BENCH_BRANCHY. */
#pragma once
void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

#if defined(BENCH_INTEGER)
/* Multiply, shift, rotate and add chains on registers. */
static unsigned kernel(void) {
    unsigned a = 1, b = 2, c = 3, h = 0;
    for (unsigned i = 0; i < 150000000u; ++i) {
        a = a * 1664525u + 1013904223u;
        b ^= a >> 7;
        c += (b << 3) | (b >> 29);
        h = (h ^ c) * 16777619u + (a & 0xFF);
    }
    return h ^ a ^ b;
}
#elif defined(BENCH_MEMORY)
/* Sieve passes and strided array updates over a buffer larger than the first-level caches. */
static unsigned char sieve[1 << 21];
static unsigned table[1 << 16];
static unsigned kernel(void) {
    unsigned count = 0;
    for (int pass = 0; pass < 12; ++pass) {
        for (unsigned i = 0; i < sizeof sieve; ++i) sieve[i] = 1;
        for (unsigned i = 2; i * i < sizeof sieve; ++i)
            if (sieve[i])
                for (unsigned j = i * i; j < sizeof sieve; j += i) sieve[j] = 0;
        for (unsigned i = 2; i < sizeof sieve; ++i) count += sieve[i];
        for (unsigned k = 0; k < (1u << 22); ++k) table[(k * 40503u) & 0xFFFF] += k;
    }
    for (unsigned i = 0; i < (1u << 16); ++i) count ^= table[i] * i;
    return count;
}
#elif defined(BENCH_BRANCHY)
/* A small byte-code machine: data-dependent branches and calls in a hot loop. */
static unsigned char code[256];
__attribute__((noinline)) static unsigned step(unsigned acc, unsigned op, unsigned arg) {
    if (op < 40) return acc + arg;
    if (op < 80) return acc ^ (arg << 3);
    if (op < 120) return acc - (arg >> 1);
    if (op < 160) return (acc << 1) | (acc >> 31);
    if (op < 200) return acc * 3;
    return acc & 0x7FFFFFFF ? acc : acc + 1;
}
static unsigned kernel(void) {
    unsigned state = 12345;
    for (int i = 0; i < 256; ++i) {
        state = state * 1103515245u + 12345u;
        code[i] = (unsigned char)(state >> 16);
    }
    unsigned acc = 1;
    for (unsigned n = 0; n < 40000000u; ++n) {
        unsigned op = code[n & 255];
        acc = step(acc, op, n);
        if (acc & 0x10) acc += op;
        else if ((acc & 0x300) == 0x100) acc ^= n;
    }
    return acc;
}
#endif

int main(void) {
    OSReport("result %08X\n", kernel());
    OSResetSystem(0, 0, 0);
    return 0;
}
