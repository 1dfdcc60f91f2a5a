/*
 * Loads the font file from an opened disc and tests single pixels in its packed glyph rows.
 */
#include "runtime/assets/game_font.h"

#include "runtime/assets/disc_image.h"

namespace rt {

bool readGameFont(std::vector<std::uint8_t>& font, DiscImage& disc) {
    return disc.readFile(kGameFontFile, font) && font.size() >= kGameFontMinSize;
}

bool fontGlyphBit(const std::vector<std::uint8_t>& font, int glyph, int column, int row) {
    if (glyph < 0 || column < 0 || column >= kGlyphSide || row < 0 || row >= kGlyphSide) return false;
    std::size_t at = std::size_t(glyph) * kGlyphBytes + std::size_t(row) * 3;
    if (at + 3 > font.size()) return false;
    // The first byte holds columns 0 to 7, so column 10 is bit 2 of the second byte.
    std::uint32_t bits = font[at] | std::uint32_t(font[at + 1]) << 8 | std::uint32_t(font[at + 2]) << 16;
    return bits >> column & 1;
}

}  // namespace rt
