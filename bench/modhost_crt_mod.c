/* The C runtime benchmark mod: each export does one measured piece of work through the
   emulated runtime and kernel32's files, called from mod code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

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

/* The 64 MiB block written to and read back from temp\\bench.bin in 64 KiB blocks, through
   the C runtime's streams or through kernel32; gives the bytes moved. */
#define PIECE 0x10000u
static const char* const benchFile = "C:\\ZPRX\\temp\\bench.bin";

__declspec(dllexport) unsigned __cdecl streamWrite(void) {
    FILE* f = fopen(benchFile, "wb");
    unsigned done = 0;
    for (unsigned at = 0; f && at < BLOCK; at += PIECE) done += (unsigned)fwrite(source + at, 1, PIECE, f);
    if (f) fclose(f);
    return done;
}

__declspec(dllexport) unsigned __cdecl streamRead(void) {
    FILE* f = fopen(benchFile, "rb");
    unsigned done = 0;
    for (unsigned at = 0; f && at < BLOCK; at += PIECE) done += (unsigned)fread(target + at, 1, PIECE, f);
    if (f) fclose(f);
    return done;
}

__declspec(dllexport) unsigned __cdecl win32Write(void) {
    HANDLE h = CreateFileA(benchFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    unsigned done = 0;
    for (unsigned at = 0; h != INVALID_HANDLE_VALUE && at < BLOCK; at += PIECE) {
        DWORD n = 0;
        WriteFile(h, source + at, PIECE, &n, NULL);
        done += n;
    }
    CloseHandle(h);
    return done;
}

__declspec(dllexport) unsigned __cdecl win32Read(void) {
    HANDLE h = CreateFileA(benchFile, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    unsigned done = 0;
    for (unsigned at = 0; h != INVALID_HANDLE_VALUE && at < BLOCK; at += PIECE) {
        DWORD n = 0;
        ReadFile(h, target + at, PIECE, &n, NULL);
        done += n;
    }
    CloseHandle(h);
    return done;
}

int __stdcall DllMain(void* base, unsigned reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
