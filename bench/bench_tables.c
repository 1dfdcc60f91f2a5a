/* Table lookups: CRC-32 over a 64 KiB buffer through a 256-entry table, and a byte
   substitution table applied to the same buffer. */
#include "bench_data.h"
#ifndef TABLE_PASSES
#define TABLE_PASSES 600
#endif
static PAGE_ALIGNED unsigned crcTable[256];
static PAGE_ALIGNED unsigned char sbox[256];
static PAGE_ALIGNED unsigned char buffer[1 << 16];

static unsigned kernel(void) {
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
        sbox[i] = (unsigned char)(i * 167u + 13u);
    }
    unsigned state = 99;
    for (unsigned i = 0; i < sizeof buffer; ++i) {
        state = state * 1664525u + 1013904223u;
        buffer[i] = (unsigned char)(state >> 24);
    }
    unsigned crc = 0xFFFFFFFFu;
    for (int pass = 0; pass < TABLE_PASSES; ++pass) {
        for (unsigned i = 0; i < sizeof buffer; ++i) crc = (crc >> 8) ^ crcTable[(crc ^ buffer[i]) & 0xFF];
        for (unsigned i = 0; i < sizeof buffer; i += 4) buffer[i] = sbox[buffer[i] ^ (unsigned char)crc];
    }
    return ~crc;
}

#define KERNEL_RUNS 3
#include "bench_main.h"
