/* Multiple-word saves: built with -mmultiple so prologues store with stmw, and calling an
   assembly routine that saves and restores r20-r31 with stmw and lmw. */
#include "guest.h"

__attribute__((noinline)) static unsigned churn(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e) {
    unsigned v[8];
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) v[i] = a * (unsigned)i + b;
    for (int k = 0; k < 16; ++k) {
        unsigned t = v[k & 7] ^ (c + (unsigned)k);
        a += t; b ^= a; c -= b; d += c * 3; e ^= d >> 3;
        r += a ^ b ^ c ^ d ^ e;
        OSReport("");
    }
    return r;
}

__attribute__((noinline)) static unsigned nest(unsigned depth, unsigned x) {
    if (depth == 0) return x;
    unsigned a = x * 3, b = x + 11, c = x ^ 0x55, d = x >> 1, e = x << 2;
    unsigned r = nest(depth - 1, a + b);
    return r + a + b + c + d + e + churn(a, b, c, d, e);
}

unsigned scramble(unsigned a, unsigned b);

int main(void) {
    unsigned keep[6] = {1, 2, 3, 4, 5, 6};
    unsigned total = 0;
    for (unsigned i = 0; i < 20; ++i) {
        total += scramble(i * 7919u, total);
        for (int k = 0; k < 6; ++k) keep[k] = keep[k] * 3 + total;
    }
    OSReport("scramble %08X %08X %08X\n", total, keep[0], keep[5]);
    OSReport("nest %08X\n", nest(6, 1));
    OSResetSystem(0, 0, 0);
    return 0;
}
