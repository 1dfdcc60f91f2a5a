/* Calls through a pointer whose targets change what a caller keeps by the calling convention:
   r31, and XER's summary overflow (SO), which every compare copies into its condition field.
   The caller (callAndSee, in assembly) reads both after the call. */
#include "guest.h"

unsigned callAndSee(unsigned (*f)(unsigned), unsigned x);
unsigned setsSo(unsigned x);
unsigned bumpsR31(unsigned x);
unsigned (*setsSoUnlisted(void))(unsigned);

__attribute__((noinline)) static unsigned plain(unsigned x) { return x * 3 + 1; }

int main(void) {
    unsigned total = 0;
    for (unsigned i = 0; i < 6; ++i) {
        const unsigned a = callAndSee(plain, i), b = callAndSee(setsSo, i), c = callAndSee(bumpsR31, i);
        const unsigned d = callAndSee(setsSoUnlisted(), i);
        OSReport("%u: %08X %08X %08X %08X\n", i, a, b, c, d);
        total = total * 31 + a + b + c + d;
    }
    OSReport("total %08X\n", total);
    OSResetSystem(0, 0, 0);
    return 0;
}
