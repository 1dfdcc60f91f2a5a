/* The native side of the x86 differential tests, built with gcc -m32 and also run under
   qemu-i386: maps an image at its fixed address and runs it.
     runner cases IMAGE OUT            runs every case of a case image, writes the output records
     runner kernel IMAGE LOAD ENTRY    runs a compiled kernel, prints "result %08X"
   LOAD and ENTRY are hexadecimal addresses. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#define CASE_IMAGE_BASE 0x30000000u
#define MAPPED (16u << 20)

static unsigned char* mapImage(const char* path, unsigned address) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(2);
    }
    void* p = mmap((void*)(unsigned long)address, MAPPED, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED || p != (void*)(unsigned long)address) {
        fprintf(stderr, "cannot map %08X\n", address);
        exit(2);
    }
    size_t n = fread(p, 1, MAPPED, f);
    fclose(f);
    if (n == 0) exit(2);
    return p;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "cases") == 0) {
        const unsigned* header = (const unsigned*)mapImage(argv[2], CASE_IMAGE_BASE);
        void (*entry)(unsigned) = (void (*)(unsigned))(unsigned long)header[0];
        for (unsigned k = 0; k < header[1]; ++k) entry(k);
        FILE* out = fopen(argv[3], "wb");
        if (!out || fwrite((const void*)(unsigned long)header[2], header[3], header[1], out) != header[1]) return 2;
        return fclose(out) != 0;
    }
    if (argc == 5 && strcmp(argv[1], "kernel") == 0) {
        mapImage(argv[2], (unsigned)strtoul(argv[3], 0, 16));
        unsigned (*entry)(void) = (unsigned (*)(void))strtoul(argv[4], 0, 16);
        printf("result %08X\n", entry());
        return 0;
    }
    fprintf(stderr, "usage: runner cases IMAGE OUT | runner kernel IMAGE LOAD ENTRY\n");
    return 2;
}
