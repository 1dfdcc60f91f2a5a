/* The time base of the test programs that pace themselves at 60 frames a second. */
#pragma once

#define TIMEBASE_HZ 40500000u

/* The 64-bit time base, read again when its upper half changed between the two reads. */
static inline unsigned long long timebase(void) {
    unsigned hi, lo, again;
    do {
        __asm__ volatile("mftbu %0\n\tmftb %1\n\tmftbu %2" : "=r"(hi), "=r"(lo), "=r"(again));
    } while (hi != again);
    return (unsigned long long)hi << 32 | lo;
}
