// The runtime's program loader on an arbitrary DOL, into guest memory, and its reader of the
// program out of a disc image (the input written as the image file).
#include <cstdint>
#include <vector>

#include "disc_fuzz_file.h"
#include "runtime/core/boot.h"
#include "runtime/core/dol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool memory = rt::allocGuestMemory();
    if (!memory) return 0;
    std::vector<rt::u8> dol(data, data + size);
    rt::u32 entry = 0;
    rt::loadDol(dol, entry);

    std::vector<rt::u8> read;
    if (rt::readDolFromDisc(fuzzdisc::writeInput(data, size).string(), read)) rt::loadDol(read, entry);
    return 0;
}
