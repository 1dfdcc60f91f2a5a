// Texture archives and texel blocks from arbitrary bytes.
#include <cstdint>

#include "runtime/assets/gvr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const rt::GvrTexture& t : rt::decodeGvrTextures({data, size}))
        if (t.pixels.size() != std::size_t(t.width) * std::size_t(t.height)) __builtin_trap();
    // The first five bytes choose a format and a size for the texels that follow.
    if (size >= 5) {
        rt::GvrTexture t;
        rt::decodeGxTexels(data[0], data + 5, size - 5, rt::makeBe16(data[1], data[2]), rt::makeBe16(data[3], data[4]), t);
    }
    return 0;
}
