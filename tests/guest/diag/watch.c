/* Writes the write-watch tests guard: five stores to one word, four to the words after it,
   one elsewhere in the same page, a double over two words; then prints what the page holds. */
#include "../e2e/guest.h"

void __OSThreadInit(void);

#define WORD(a) (*(volatile unsigned*)(a))

static __attribute__((noinline)) void storeWord(unsigned addr, unsigned value) { WORD(addr) = value; }

static __attribute__((noinline)) void storeDouble(unsigned addr, double value) { *(volatile double*)addr = value; }

static __attribute__((noinline)) void storeAll(void) {
    for (unsigned i = 1; i <= 5; ++i) storeWord(0x80400000, 0x11110000 + i);
    for (unsigned i = 0; i < 4; ++i) storeWord(0x80400010 + 4 * i, 0x22220000 + i);
    storeWord(0x80400020, 0x33333333);
    storeWord(0x80400800, 0x44444444);
    storeDouble(0x80400040, 0.1);   /* 3FB99999 9999999A: one store, reaching 80400044 */
}

int main(void) {
    __OSThreadInit();
    WORD(0x80400FFC) = 0x55555555;   /* data already in the page before any watch write */
    storeAll();
    OSReport("%08X %08X %08X %08X %08X %08X %08X %08X\n", WORD(0x80400000), WORD(0x80400010), WORD(0x80400014),
             WORD(0x80400018), WORD(0x8040001C), WORD(0x80400020), WORD(0x80400800), WORD(0x80400FFC));
    OSResetSystem(0, 0, 0);
    return 0;
}
