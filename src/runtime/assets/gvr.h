// GVR texture archives and the console's GX texel formats, decoded to RGBA8.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace rt {

// One picture, rows top first, each pixel the bytes R, G, B, A in memory order. A chunk that
// cannot be decoded gives 0 by 0, so positions in an archive's list stay fixed.
struct GvrTexture {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The console's texel format numbers.
enum class GxTexFormat : std::uint8_t {
    I4 = 0, I8 = 1, IA4 = 2, IA8 = 3, RGB565 = 4, RGB5A3 = 5, RGBA8 = 6,
    C4 = 8, C8 = 9, C14X2 = 10, CMPR = 14,
};

inline constexpr std::int32_t kGvrMaxSide = 1024;

// Whether the bytes start as an unpacked texture archive or texture ("GVMH", "GBIX", "GCIX" or
// "GVRT"). The disc keeps its archives PRS-packed, and packed bytes can hold "GVRT" anywhere, so
// a reader decides by the start, never by a tag found inside.
bool startsAsGvrArchive(std::span<const std::uint8_t> bytes);
// One entry for every "GVRT" tag in the buffer, in the order found.
std::vector<GvrTexture> decodeGvrTextures(std::span<const std::uint8_t> archive);
// Decodes width x height texels; false for a format other than I8, IA8, RGB565, RGB5A3, RGBA8
// and CMPR, or when the data ends before the last block (out is then left empty). A width or
// height of 0 or less decodes nothing.
bool decodeGxTexels(std::uint8_t format, const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                    std::int32_t height, GvrTexture& out);

std::array<std::uint8_t, 4> rgb565ToRgba(std::uint16_t c);
constexpr std::uint16_t makeBe16(std::uint8_t high, std::uint8_t low) { return std::uint16_t(high << 8 | low); }

}  // namespace rt
