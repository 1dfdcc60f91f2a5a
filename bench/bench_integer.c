/* Multiply, shift, rotate and add chains on registers. */
#ifndef INTEGER_STEPS
#define INTEGER_STEPS 150000000u
#endif
/* Chains the registers: a feeds b, b feeds c, and c and a feed h, all wrapping modulo 2^32, so no
   step is independent. */
static unsigned kernel(void) {
    unsigned a = 1, b = 2, c = 3, h = 0;
    for (unsigned i = 0; i < INTEGER_STEPS; ++i) {
        a = a * 1664525u + 1013904223u;
        b ^= a >> 7;
        c += (b << 3) | (b >> 29);
        h = (h ^ c) * 16777619u + (a & 0xFF);
    }
    return h ^ a ^ b;
}

#define KERNEL_RUNS 2
#include "bench_main.h"
