/* Integer arithmetic in 32 and 64 bits over a spread of values. */
#include "guest.h"

static int values[] = {0, 1, -1, 2, -2, 7, -7, 100, -100, 0x7FFFFFFF, (int)0x80000000, 12345, -54321, 65536};
/* Cast to int so the signed loop indices are not compared with an unsigned size. */
#define COUNT (int)(sizeof values / sizeof values[0])

__attribute__((noinline)) static long long mix64(long long a, long long b) {
    long long s = a * b + (a >> 3) - (b << 5);
    return s ^ (a + b);
}

int main(void) {
    unsigned sum = 0;
    for (int i = 0; i < COUNT; ++i) {
        for (int j = 0; j < COUNT; ++j) {
            int a = values[i], b = values[j];
            /* Unsigned copies make the sums, differences and products wrap modulo 2^32 instead of
               overflowing. */
            unsigned ua = (unsigned)a, ub = (unsigned)b;
            unsigned r = ua + ub;
            r ^= ua - ub;
            r += ua * ub;
            /* Skips the two signed divisions C leaves undefined: by zero, and 0x80000000 / -1,
               whose quotient does not fit an int. */
            if (b != 0 && !(a == (int)0x80000000 && b == -1)) r += (unsigned)(a / b) * 3u + (unsigned)(a % b);
            if (ub != 0) r ^= (ua / ub) + (ua % ub) * 7u;
            /* Signed and unsigned order differ across zero: a = -1, b = 1 adds 1, a = 1, b = -1
               adds 2, and equal values add 4. */
            r += (a < b) + 2 * (ua < ub) + 4 * (a == b);
            sum = sum * 31u + r;
        }
        /* sum carries over from row to row, so the first differing row shows where results
           diverge. */
        OSReport("row %d: %08X\n", i, sum);
    }
    unsigned long long acc = 0x123456789ABCDEFULL;
    unsigned state = 1;
    for (int k = 0; k < 200; ++k) {
        unsigned long long x = ((unsigned long long)nextRandom(&state) << 32) | nextRandom(&state);
        /* The + 1 keeps y between 1 and 0x100000, so no division below is by zero. */
        unsigned long long y = (nextRandom(&state) & 0xFFFFF) + 1;
        acc += x / y + x % y;
        acc ^= (unsigned long long)mix64((long long)x, (long long)acc);
        long long sx = (long long)x;
        acc += (unsigned long long)(sx / -(long long)y) + (unsigned long long)(sx % (long long)y);
        acc = (acc << 7) | (acc >> 57);
    }
    OSReport("64-bit: %llu %llx %lld\n", acc, acc, (long long)acc);
    OSReport("products: %d %u %d\n", values[9] * values[9], 0xFFFFFFFFu * 0xFFFFFFFFu, -12345 * 6789);
    OSResetSystem(0, 0, 0);
    return 0;
}
