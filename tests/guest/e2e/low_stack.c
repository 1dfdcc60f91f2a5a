/* A function with small leaf calls in a loop that makes its frame on a stack near address 0 (the
   start of main memory at its mirror from 0), where its accesses cannot be taken as plain ones
   unseen: it computes there what it computes on the usual stack. So does an entry inside a
   function (framedLater, whose address is taken) that makes the frame after it. */
#include "guest.h"

struct Vec {
    unsigned x, y, z;
};

unsigned onLowStack(unsigned n, unsigned sp); /* work(n) with the stack pointer at sp */
unsigned onLowStackAt(unsigned (*f)(unsigned), unsigned n, unsigned sp); /* f(n) there */
unsigned framed(unsigned n), framedLater(unsigned n);

__attribute__((noinline)) static void add(struct Vec* a, const struct Vec* b) {
    a->x += b->x;
    a->y += b->y;
    a->z ^= b->z;
}
__attribute__((noinline)) static unsigned mix(unsigned v) { return (v ^ (v >> 13)) * 0x9E3779B1u; }
__attribute__((noinline)) unsigned mixed(unsigned v) { return (v ^ (v >> 7)) * 0x85EBCA6Bu; }
static unsigned (*volatile const later)(unsigned) = framedLater;

static volatile unsigned frameSeen; /* work's frame: its stack pointer after it made it */

__attribute__((noinline)) unsigned work(unsigned n) {
    struct Vec p = {1, 2, 3}, v = {n, 5, 7};
    frameSeen = (unsigned)__builtin_frame_address(0);
    unsigned h = n;
    for (unsigned i = 0; i < 50; ++i) {
        add(&p, &v);
        h = mix(h + p.x);
    }
    return h ^ p.y ^ p.z;
}

static unsigned char lowStack[0x800] __attribute__((aligned(32)));

int main(void) {
    const unsigned sp = ((unsigned)lowStack + sizeof lowStack - 16) & 0x01FFFFFFu;
    OSReport("stack %s\n", sp < 0x10000u ? "below 64 KiB" : "higher");
    for (unsigned n = 0; n < 4; ++n) OSReport("%u: %08X %08X\n", n, work(n), onLowStack(n, sp));
    for (unsigned n = 1; n < 3; ++n)
        OSReport("inner entry %u: %08X %08X %08X\n", n, framed(n), later(n), onLowStackAt(later, n, sp));
    /* The frame made on the low stack, chained to it. */
    OSReport("frame %u bytes below, back chain %s\n", sp - frameSeen,
             *(const unsigned*)frameSeen == sp ? "kept" : "lost");
    OSResetSystem(0, 0, 0);
    return 0;
}
