// The game's 24-pixel bitmap font: 72-byte glyphs of 24 rows, each row three bytes forming a
// little-endian number whose bit n is the pixel in column n.
#pragma once
#include <cstdint>
#include <vector>

namespace rt {

class DiscImage;

inline constexpr char kGameFontFile[] = "efmsgfont_ascii24S.bin";
inline constexpr int kGlyphSide = 24, kGlyphBytes = 72, kGameFontGlyphs = 224;
inline constexpr std::size_t kGameFontMinSize = std::size_t(kGameFontGlyphs) * kGlyphBytes;   // 16128

// The font file from the disc; false when it is missing or holds fewer than 224 glyphs.
bool readGameFont(std::vector<std::uint8_t>& font, DiscImage& disc);
// One pixel; false for a position outside the glyph or the font.
bool fontGlyphBit(const std::vector<std::uint8_t>& font, int glyph, int column, int row);

}  // namespace rt
