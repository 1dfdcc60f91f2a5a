/* Many small functions: direct calls, calls through a table of function pointers, and a
   struct passed by address, the shape of accessor-heavy game code. */
struct Vec { int x, y, z; };

__attribute__((noinline)) static int dot(const struct Vec* a, const struct Vec* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
__attribute__((noinline)) static void add(struct Vec* a, const struct Vec* b) {
    a->x += b->x;
    a->y += b->y;
    a->z += b->z;
}
__attribute__((noinline)) static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
__attribute__((noinline)) static unsigned mixA(unsigned v) { return v * 2654435761u; }
__attribute__((noinline)) static unsigned mixB(unsigned v) { return (v ^ (v >> 15)) + 0x9E3779B9u; }
__attribute__((noinline)) static unsigned mixC(unsigned v) { return (v << 7) | (v >> 25); }
__attribute__((noinline)) static unsigned mixD(unsigned v) { return v - (v >> 3); }

static unsigned (*const mixers[4])(unsigned) = {mixA, mixB, mixC, mixD};

static unsigned kernel(void) {
    struct Vec p = {1, 2, 3}, v = {3, -1, 2};
    unsigned h = 1;
    for (unsigned i = 0; i < 6000000u; ++i) {
        add(&p, &v);
        /* From 1, x gains 3 a pass until it sticks at 100000; y falls to -100000. Without the
           limits both would grow for all six million passes. */
        p.x = clampi(p.x, -100000, 100000);
        p.y = clampi(p.y, -100000, 100000);
        /* The old h picks the function and also enters its argument. In the first pass p is (4, 1,
           5), dot gives 21 and h is 1, so mixB receives 22. The mask keeps the index within the
           four entries. */
        h = mixers[h & 3](h + (unsigned)dot(&p, &v));
        /* Turning z around every 1024 passes keeps p.z between -2043 and 5 without a clamp. */
        if ((i & 1023) == 0) v.z = -v.z;
    }
    return h ^ (unsigned)p.x;
}

#define KERNEL_RUNS 4
#include "bench_main.h"
