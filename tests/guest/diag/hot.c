/* One hot function that runs for two seconds of console time: the profiler's first report
   comes a second after it starts. */
#include "../e2e/guest.h"

void __OSThreadInit(void);
long long OSGetTime(void);

#define TICKS_PER_SECOND 40500000LL

static __attribute__((noinline, used)) unsigned hotLoop(unsigned x, int rounds) {
    for (int i = 0; i < rounds; ++i) x = x * 1664525u + 1013904223u;
    return x;
}

int main(void) {
    __OSThreadInit();
    long long end = OSGetTime() + TICKS_PER_SECOND * 2;
    unsigned x = 1;
    while (OSGetTime() < end) x = hotLoop(x, 100000);
    OSReport("done %d\n", x != 0);
    OSResetSystem(0, 0, 0);
    return 0;
}
