/* Calls through a table of pointers in a loop whose compare sets cr0 at the end of each round:
   the callees read cr0 as their caller left it (the loop's compare of the round before, or a
   signed compare before the first), change it, or return 0, which leaves the loop where its
   caller reads cr0 as the callee left it. The loop and its callees are in assembly. */
#include "guest.h"

typedef unsigned (*Step)(unsigned);
unsigned walk(const Step* steps, unsigned n, unsigned acc);
Step pick(unsigned k);

int main(void) {
    Step steps[16];
    unsigned state = 5, total = 0;
    for (unsigned round = 0; round < 8; ++round) {
        const unsigned n = 1 + round * 2;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned r = nextRandom(&state) >> 28;  /* zero, which leaves, one time in 16 */
            steps[i] = pick(r < 7 ? 0 : r < 13 ? 1 : r < 15 ? 3 : 2);
        }
        const unsigned r = walk(steps, n, round + 1);
        OSReport("%u: %08X\n", round, r);
        total = total * 31 + r;
    }
    OSReport("total %08X\n", total);
    OSResetSystem(0, 0, 0);
    return 0;
}
