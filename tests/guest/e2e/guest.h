/* What every end-to-end test program sees of the console SDK. */
#pragma once
void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

/* A small deterministic generator, so programs cover many values without input. */
static inline unsigned nextRandom(unsigned* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}
