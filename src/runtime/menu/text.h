// Texts in the game's 24-pixel bitmap font: glyph indices from UTF-8, the glyph atlas with its
// soft dark outline, measuring, drawing and word-wrapping. Without the atlas every text falls
// back to the current ImGui font.
#pragma once
#include <imgui.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ctx.h"

namespace rt::menu {

inline constexpr int kAtlasGlyphs = 224, kAtlasCell = 84, kAtlasColumns = 16, kAtlasRows = 14;
inline constexpr int kAtlasWidth = kAtlasColumns * kAtlasCell, kAtlasHeight = kAtlasRows * kAtlasCell;   // 1344 x 1176
inline constexpr u32 kQuestionGlyph = 31;

// A texture of the kit's ImGui renderer; a null texture means the piece is missing.
struct ArtPiece {
    ImTextureID texture = nullptr;
    float width = 0, height = 0;
};

// Per glyph: the leftmost set column, and the set columns' span (8 for an empty glyph).
struct GlyphMetrics {
    std::array<u32, kAtlasGlyphs> left{};
    std::array<s32, kAtlasGlyphs> width{};
};

struct GlyphAtlasImage {
    GlyphMetrics metrics;
    std::vector<u8> rgba;   // kAtlasWidth x kAtlasHeight, rows top first
};

struct GlyphAtlas {
    ArtPiece texture;
    GlyphMetrics metrics;
};

// The glyph index of every character of a UTF-8 text; characters the font lacks give the
// question mark.
std::vector<u32> toGlyphs(std::string_view text);
// The atlas picture and metrics of a font file (fontGlyphBit's layout).
GlyphAtlasImage glyphAtlasImage(const std::vector<u8>& font);
// Makes the atlas texture from the font; the texture stays null when the kit makes none.
GlyphAtlas buildGlyphAtlas(const std::vector<u8>& font);

float glyphAdvance(const GlyphMetrics& m, u32 glyph);
// The text's width in the game font at a size in pixels.
float glyphTextWidth(const GlyphMetrics& m, std::string_view text, float size);
// Lines no wider than the width where the words allow; a line end starts a new line, an empty
// one included; a word wider than the width stands alone.
std::vector<std::string> wrapLines(std::string_view text, float wrapWidth, const std::function<float(std::string_view)>& width);

// With the game font once the art is loaded, else with the ImGui font.
float textWidth(std::string_view text, float size);
// Alignment 0: left edge at pos.x, 1: centred on it, otherwise right edge at it.
void drawText(ImDrawList* list, ImVec2 pos, float size, ImU32 colour, std::string_view text, int alignment);
// Returns the height used: size x spacing per line.
float drawTextWrapped(ImDrawList* list, ImVec2 pos, float wrapWidth, float size, ImU32 colour, std::string_view text,
                      float lineSpacing);

// The atlas the text functions use; null before the art is loaded or without a font.
const GlyphAtlas* textAtlas();
void setTextAtlas(const GlyphAtlas* atlas);

}  // namespace rt::menu
