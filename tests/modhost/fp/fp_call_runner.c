/* Runs the float functions of a flat image natively (gcc -m32) or under qemu-i386: maps the
 * image at its base, sets the x87 control word to Windows' 0x027F before every call, and
 * prints each call's result bits, one call per line:
 *   fp_call_runner <image.bin> <base in hex> <symbols from nm> */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "fp_calls.h"

typedef double (*ReturnsDouble)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef uint64_t (*ReturnsInteger)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

static uint32_t symbol(const char* path, const char* name) {
    FILE* f = fopen(path, "r");
    char line[256], sym[200];
    unsigned address;
    char kind;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "%x %c %199s", &address, &kind, sym) == 3 && sym[0] == '_' && strcmp(sym + 1, name) == 0) {
            fclose(f);
            return address;
        }
    fprintf(stderr, "no symbol %s\n", name);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    FILE* f = fopen(argv[1], "rb");
    const uint32_t base = (uint32_t)strtoul(argv[2], NULL, 16);
    void* at = mmap((void*)(uintptr_t)base, 0x100000, PROT_READ | PROT_WRITE | PROT_EXEC,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (!f || at == MAP_FAILED || fread(at, 1, 0x100000, f) == 0) return 1;
    fclose(f);

    static struct FpArrays arrays;
    arrays = kFpArrays;
    struct FpCall call;
    for (int n = 0; fp_call(n, (uint32_t)(uintptr_t)&arrays, &call); ++n) {
        const uint32_t target = symbol(argv[3], call.function);
        const uint32_t* w = call.words;
        const uint16_t control = 0x027F;
        __asm__ volatile("fldcw %0" : : "m"(control));
        uint64_t bits = 0;
        if (call.result == kFpDouble || call.result == kFpFloat) {
            const double d = ((ReturnsDouble)(uintptr_t)target)(w[0], w[1], w[2], w[3], w[4], w[5]);
            if (call.result == kFpDouble) {
                memcpy(&bits, &d, 8);
            } else {
                const float v = (float)d;
                uint32_t b;
                memcpy(&b, &v, 4);
                bits = b;
            }
        } else {
            bits = ((ReturnsInteger)(uintptr_t)target)(w[0], w[1], w[2], w[3], w[4], w[5]);
            if (call.result == kFpInt32) bits &= 0xFFFFFFFFu;
        }
        printf("%d %s %016llx\n", n, call.function, (unsigned long long)bits);
    }
    return 0;
}
