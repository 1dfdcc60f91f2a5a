/* String and memory routines written out in C, and sorting strings. */
#include "guest.h"

/* Small byte loops stand in for the library's string calls, and main combines them: words are
   copied into fixed 16-byte rows, insertion-sorted in place, then printed with their reverse and
   length. Every copy includes the terminator, and the longest word needs 9 bytes. */
__attribute__((noinline)) static unsigned slen(const char* s) { unsigned n = 0; while (s[n]) ++n; return n; }
__attribute__((noinline)) static int scmp(const char* a, const char* b) {
    while (*a && *a == *b) { ++a; ++b; }
    return (unsigned char)*a - (unsigned char)*b;
}
__attribute__((noinline)) static char* scpy(char* d, const char* s) { char* r = d; while ((*d++ = *s++)) {} return r; }
__attribute__((noinline)) static void sreverse(char* s) {
    /* j stays one past the character to swap, so an empty string stops at once (1 < 0 fails)
       without j - 1 wrapping. For "run", one swap of r and n ends it. */
    for (unsigned i = 0, j = slen(s); i + 1 < j; ++i, --j) { char t = s[i]; s[i] = s[j - 1]; s[j - 1] = t; }
}
__attribute__((noinline)) static void bytefill(unsigned char* p, unsigned char v, unsigned n) { while (n--) *p++ = v; }

static const char* words[] = {"zephyr", "run", "gamecube", "alpha", "omega", "beta", "delta", "runtime", "a", ""};
#define COUNT (int)(sizeof words / sizeof words[0])

int main(void) {
    char buf[COUNT][16];
    for (int i = 0; i < COUNT; ++i) scpy(buf[i], words[i]);
    for (int i = 1; i < COUNT; ++i) {
        char tmp[16];
        scpy(tmp, buf[i]);
        int j = i - 1;
        /* j >= 0 must come first, or buf[-1] would be read. Equal strings are not shifted. */
        while (j >= 0 && scmp(buf[j], tmp) > 0) { scpy(buf[j + 1], buf[j]); --j; }
        scpy(buf[j + 1], tmp);
    }
    for (int i = 0; i < COUNT; ++i) {
        char rev[16];
        scpy(rev, buf[i]);
        sreverse(rev);
        OSReport("%-10s|%10s|%u|%.3s|%c\n", buf[i], rev, slen(buf[i]), buf[i], buf[i][0] ? buf[i][0] : '-');
    }
    unsigned char block[40];
    bytefill(block, 0xA5, sizeof block);
    /* Overwrites bytes 3 to 7 only, so a misplaced store changes the sum. */
    bytefill(block + 3, 0x11, 5);
    unsigned sum = 0;
    for (unsigned i = 0; i < sizeof block; ++i) sum = sum * 3 + block[i];
    OSReport("block %08X %s %d%%\n", sum, (const char*)0, 100);
    OSResetSystem(0, 0, 0);
    return 0;
}
