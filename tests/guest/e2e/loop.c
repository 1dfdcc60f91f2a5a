/* A long loop: its back edge is where the runtime gets a chance to service interrupts. */
#include "guest.h"

int main(void) {
    unsigned state = 3, h = 0;
    for (unsigned i = 0; i < 3000000; ++i) h = (h ^ nextRandom(&state)) * 16777619u;
    OSReport("loop %08X\n", h);
    unsigned n = 27, steps = 0;
    while (n != 1) { n = (n & 1) ? 3 * n + 1 : n / 2; ++steps; }
    OSReport("collatz %u\n", steps);
    OSResetSystem(0, 0, 0);
    return 0;
}
