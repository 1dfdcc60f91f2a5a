/* The C runtime benchmark mod: each export does one measured piece of work through the
   emulated runtime, called from mod code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BLOCK (64u << 20)

static char* source;
static char* target;

__declspec(dllexport) int __cdecl prepare(void) {
    source = malloc(BLOCK);
    target = malloc(BLOCK);
    return source && target;
}

__declspec(dllexport) unsigned __cdecl copyBlock(void) {
    memcpy(target, source, BLOCK);
    return (unsigned char)target[BLOCK - 1];
}

__declspec(dllexport) unsigned __cdecl fillBlock(int value) {
    memset(target, value, BLOCK);
    return (unsigned char)target[BLOCK / 2];
}

static int compareInts(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

/* 100,000 pseudo-random integers sorted with the mod's comparator; gives the smallest. */
__declspec(dllexport) int __cdecl sortInts(void) {
    enum { kCount = 100000 };
    int* values = (int*)target;
    unsigned x = 12345;
    for (int k = 0; k < kCount; ++k) values[k] = (int)((x = x * 1103515245u + 12345u) >> 1);
    qsort(values, kCount, sizeof *values, compareInts);
    return values[0];
}

/* count lines of a string, two integers and a %.3f; gives the last line's length. */
__declspec(dllexport) int __cdecl formatLines(int count) {
    char line[128];
    int n = 0;
    for (int k = 0; k < count; ++k) n = sprintf(line, "%s %d %d %.3f", "player", k, count - k, k * 0.125);
    return n;
}

int __stdcall DllMain(void* base, unsigned reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
