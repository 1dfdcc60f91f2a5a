/* Sieve passes and strided array updates over a buffer larger than the first-level caches. */
#include "bench_data.h"
static PAGE_ALIGNED unsigned char sieve[1 << 21];
static PAGE_ALIGNED unsigned table[1 << 16];
static unsigned kernel(void) {
    unsigned count = 0;
    for (int pass = 0; pass < 12; ++pass) {
        for (unsigned i = 0; i < sizeof sieve; ++i) sieve[i] = 1;
        /* Smaller multiples of i were already cleared by smaller primes, so crossing out starts at
           i * i; the last i tried is 1448. */
        for (unsigned i = 2; i * i < sizeof sieve; ++i)
            if (sieve[i])
                for (unsigned j = i * i; j < sizeof sieve; j += i) sieve[j] = 0;
        for (unsigned i = 2; i < sizeof sieve; ++i) count += sieve[i];
        /* The multiplier is odd, so every 65,536 steps touch each entry once. The table is not
           cleared between passes or runs. */
        for (unsigned k = 0; k < (1u << 22); ++k) table[(k * 40503u) & 0xFFFF] += k;
    }
    for (unsigned i = 0; i < (1u << 16); ++i) count ^= table[i] * i;
    return count;
}

#define KERNEL_RUNS 4
#include "bench_main.h"
