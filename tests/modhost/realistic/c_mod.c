// A mod as its author would write it in C, built with mingw's own start files: the C
// runtime's DLL start-up (TLS callbacks, pseudo-relocations, constructors) runs in the mod
// host before Init. Every line it reports goes out through OutputDebugStringA.
#include <windows.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

typedef struct {
    int version;
    void (*init)(const char*, const void*, int);
    int lists[8];
} ModInfo;
__declspec(dllexport) ModInfo ZPRModInfo = {1, 0, {0}};

// Written by the constructor and the TLS callback while the DLL starts.
static int constructed;
static int attaches;
static __thread int perThread = 7;

__attribute__((constructor)) static void construct(void) { constructed = 1; }

static void NTAPI countAttach(PVOID module, DWORD reason, PVOID reserved) {
    (void)module, (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) ++attaches;
}
__attribute__((section(".CRT$XLF"), used)) static const PIMAGE_TLS_CALLBACK kCountAttach = countAttach;

static int byValue(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }

static jmp_buf back;
static void leave(int value) { longjmp(back, value); }

__declspec(dllexport) void Init(const char* path, const void* helpers, int index) {
    (void)helpers;
    const char* folder = strrchr(path, '\\');   // its folder's own name, after a backslash
    report("realistic C mod: ...%s, index %d", folder ? folder : path, index);
    report("started: constructor %d, TLS callback %d, thread value %d", constructed, attaches, perThread++);
    report("thread value now %d", perThread);
    report("pseudo-relocation: %s", importedDataResolved() ? "resolved" : "NOT resolved");

    int values[] = {13, 2, 8, 1, 5, 3, 1};
    qsort(values, sizeof values / sizeof *values, sizeof *values, byValue);
    char line[128] = "";
    for (size_t k = 0; k < sizeof values / sizeof *values; ++k) sprintf(line + strlen(line), " %d", values[k]);
    report("qsort:%s", line);
    report("floats: %.3f %.2e %g", 3.14159265, -1234.5, 0.1 + 0.2);

    char* blocks[100];
    size_t total = 0;
    for (int k = 0; k < 100; ++k) {
        blocks[k] = malloc(16 + k);
        memset(blocks[k], k, 16 + k);
        total += 16 + k;
    }
    for (int k = 0; k < 100; ++k) free(blocks[k]);
    report("malloc: %u bytes in 100 blocks", (unsigned)total);

    volatile int steps = 0;
    const int value = setjmp(back);
    if (value == 0) {
        steps = 1;
        leave(42);
    }
    report("setjmp: back with %d after %d step", value, steps);
}
