/* A jump-table switch written in assembly, called for values inside and outside its range. */
#include "guest.h"

int classify(unsigned n);

int main(void) {
    for (int i = -2; i < 9; ++i) OSReport("classify(%d) = %d\n", i, classify((unsigned)i));
    OSResetSystem(0, 0, 0);
    return 0;
}
