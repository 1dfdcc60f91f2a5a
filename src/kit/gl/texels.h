// Every GX texel format to RGBA8: the asset decoders cover IA8, RGB565, RGB5A3, RGBA8 and
// CMPR; the intensity formats I4, I8 (whose alpha on the console is the intensity, where the
// menu art's decoder makes it opaque) and IA4 and the palette formats C4, C8 and C14X2 (with
// IA8, RGB565 or RGB5A3 palettes) are decoded here.
#pragma once
#include <cstdint>
#include <vector>

namespace aurora::gl {

inline constexpr std::uint32_t kMaxTextureSide = 1024;

// Bytes of one level of width x height texels, whole blocks; 0 for an unknown format.
std::uint64_t textureBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height);
bool isPaletteFormat(std::uint32_t format);

struct Palette {
    const std::uint8_t* data = nullptr;
    std::uint32_t format = 0, entries = 0;
};

// Decodes one level into width x height pixels (R, G, B, A bytes, rows top first). False for
// an unknown format, a side of 0 or above 1024, or a palette format without its palette.
bool decodeTexels(std::uint32_t format, const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                  const Palette& palette, std::vector<std::uint32_t>& out);

}  // namespace aurora::gl
