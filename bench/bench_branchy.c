/* A small byte-code machine: data-dependent branches and calls in a hot loop. */
#include "bench_data.h"
/* Fills a table with 256 pseudo-random opcodes, then feeds them cyclically to step(), so each
   result decides the next branch in the loop and becomes the next input. */
static PAGE_ALIGNED unsigned char code[256];
__attribute__((noinline)) static unsigned step(unsigned acc, unsigned op, unsigned arg) {
    if (op < 40) return acc + arg;
    if (op < 80) return acc ^ (arg << 3);
    if (op < 120) return acc - (arg >> 1);
    if (op < 160) return (acc << 1) | (acc >> 31);
    if (op < 200) return acc * 3;
    /* Only a value whose low 31 bits are all zero is changed: 0 becomes 1 and 0x80000000 becomes
       0x80000001. */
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

#define KERNEL_RUNS 2
#include "bench_main.h"
