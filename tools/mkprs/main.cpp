// mkprs: PRS-compresses a file, for test fixtures.
#include <cstdio>

#include "common/elf32.h"
#include "mkprs/prs_encoder.h"

// Holds the whole input and its compressed form in memory, and opens the output only after the
// read succeeded. Exit code 2 means wrong arguments, 1 a failed read or write.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkprs <in> <out.prs>\n");
        return 2;
    }
    std::vector<std::uint8_t> in;
    if (!fixture::readFileBytes(argv[1], in)) {
        std::fprintf(stderr, "mkprs: can't read %s\n", argv[1]);
        return 1;
    }
    if (!fixture::writeFileBytes(argv[2], fixture::prsCompress(in))) {
        std::fprintf(stderr, "mkprs: can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
