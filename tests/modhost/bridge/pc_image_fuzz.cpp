// The PC executable reader on any bytes: an image within the cap, or none, never a read past
// the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "modhost/bridge/pc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = mh::readPcImage(std::span<const std::uint8_t>(data, size));
    if (image && image->size() > mh::kPcImageMaxSize) __builtin_trap();
    return 0;
}
