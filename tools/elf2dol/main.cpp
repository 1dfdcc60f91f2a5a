// elf2dol: converts a linked PowerPC ELF executable into a DOL file.
#include <cstdio>

#include "dol_writer.h"

// Reads, parses, converts and writes in that order, so the output file isn't opened until the
// conversion has succeeded. Wrong usage exits with 2, a failed step with 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: elf2dol <in.elf> <out.dol>\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes, dol;
    fixture::Elf32 elf;
    std::string error;
    if (!fixture::readFileBytes(argv[1], bytes)) {
        std::fprintf(stderr, "elf2dol: can't read %s\n", argv[1]);
        return 1;
    }
    // The || stops at the first failure, so error holds the message of the step that failed.
    if (!fixture::readElf32(bytes, elf, error) || !fixture::elfToDol(elf, dol, error)) {
        std::fprintf(stderr, "elf2dol: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!fixture::writeFileBytes(argv[2], dol)) {
        std::fprintf(stderr, "elf2dol: can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
