/* Bit tricks, rotates, masks, sign extension and byte-reversed loads and stores. */
#include "guest.h"

/* Masking both counts keeps n = 0 defined: the right shift becomes 0 rather than 32, and x | x
   gives x. */
__attribute__((noinline)) static unsigned rotl(unsigned x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
__attribute__((noinline)) static unsigned popcount(unsigned x) {
    unsigned n = 0;
    /* Each pass clears the lowest set bit, so the loop runs once per set bit: 0x80000001 becomes
       0x80000000, then 0, giving 2. */
    while (x) { x &= x - 1; ++n; }
    return n;
}
__attribute__((noinline)) static unsigned reverseBits(unsigned x) {
    unsigned r = 0;
    for (int i = 0; i < 32; ++i) { r = (r << 1) | (x & 1); x >>= 1; }
    return r;
}
__attribute__((noinline)) static unsigned loadSwapped(const unsigned* p) { return __builtin_bswap32(*p); }
__attribute__((noinline)) static unsigned short loadSwapped16(const unsigned short* p) { return __builtin_bswap16(*p); }
__attribute__((noinline)) static void storeSwapped(unsigned* p, unsigned v) { *p = __builtin_bswap32(v); }

static unsigned words[8] = {0x12345678, 0xDEADBEEF, 0, 0xFFFFFFFF, 0x80000001, 0x00FF00FF, 0x13579BDF, 0x2468ACE0};

int main(void) {
    unsigned state = 7;
    unsigned h = 0;
    for (int i = 0; i < 500; ++i) {
        unsigned x = nextRandom(&state);
        unsigned n = nextRandom(&state) & 31;
        h ^= rotl(x, n);
        /* __builtin_clz is undefined for 0, so zero counts as 32 leading zeros here. */
        h += popcount(x) + (x ? (unsigned)__builtin_clz(x) : 32u);
        /* The same bits shifted right as unsigned fill with zeros, as int with the sign bit; n
           stays below 32, as the shifts require. */
        h ^= (x >> n) + (unsigned)((int)x >> n) + (x << n);
        h += (x & 0x0FF0) | ((x >> 4) & 0xF000000F);
        /* Sign extension from the low 8 and 16 bits: a low byte of 0x80 contributes 0xFFFFFF80. */
        h ^= (unsigned)(signed char)x + (unsigned)(short)x;
        h = rotl(h, 5) ^ reverseBits(x & 0xFFFF);
    }
    OSReport("hash %08X\n", h);
    for (int i = 0; i < 8; ++i) {
        unsigned swapped = loadSwapped(&words[i]);
        unsigned short half = loadSwapped16((const unsigned short*)&words[i] + 1);
        unsigned stored;
        /* The sum wraps for 0xFFFFFFFF, so that row stores 0; 0x12345678 stores 0x79563412. */
        storeSwapped(&stored, words[i] + 1);
        OSReport("%08X -> %08X %04X %08X pop %u\n", words[i], swapped, half, stored, popcount(words[i]));
    }
    OSResetSystem(0, 0, 0);
    return 0;
}
