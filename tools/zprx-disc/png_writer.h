// PNG files of RGBA8 pictures, without a compression library: the image data goes in stored
// (uncompressed) deflate blocks, which every PNG reader accepts.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

// Pixels are width x height words, each the bytes R, G, B, A in memory order, rows top first.
std::vector<std::uint8_t> encodePng(std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& pixels);

}  // namespace tools
