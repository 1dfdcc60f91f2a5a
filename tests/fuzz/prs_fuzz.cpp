// PRS unpacking of an arbitrary stream, unlimited and with the extraction's limit of 64.
#include <cstdint>

#include "runtime/assets/prs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    std::vector<std::uint8_t> all = rt::prsDecompress(in);
    std::vector<std::uint8_t> head = rt::prsDecompress(in, 64);
    // The limited result is a start of the whole one, at most one command past the limit.
    if (all.size() > rt::kPrsOutputCap + 256 || head.size() > all.size() || head.size() > 64 + 256 ||
        !std::equal(head.begin(), head.end(), all.begin()))
        __builtin_trap();
    return 0;
}
