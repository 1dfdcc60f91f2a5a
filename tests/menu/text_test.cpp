// The game font's texts: glyph indices from UTF-8, widths, word wrapping and the glyph atlas.
#include <gtest/gtest.h>

#include "runtime/assets/game_font.h"
#include "runtime/menu/text.h"

namespace {

using namespace rt;
using namespace rt::menu;

// A font of 224 glyphs with the pixels the function sets.
std::vector<u8> fontWith(const std::function<bool(int glyph, int column, int row)>& set) {
    std::vector<u8> font(kGameFontMinSize, 0);
    for (int g = 0; g < kAtlasGlyphs; ++g)
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 24; ++c)
                if (set(g, c, r)) font[size_t(g) * 72 + size_t(r) * 3 + size_t(c / 8)] |= u8(1u << (c % 8));
    return font;
}

TEST(MenuText, GlyphsOfUtf8) {
    struct Case {
        const char* text;
        std::vector<u32> glyphs;
    } cases[] = {
        {"A", {33}},
        {"", {}},
        {"\xC3\xA9", {0xE9 - 32}},                    // é
        {"\xE2\x82\xAC", {0x80 - 32}},                // €
        {"\xE2\x80\x94", {0x97 - 32}},                // em dash
        {"\xE2\x80\x93\xE2\x80\x9C", {0x96 - 32, 0x93 - 32}},
        {"a\tb", {65, kQuestionGlyph, 66}},           // a tab has no glyph
        {"\xE6\x97\xA5", {kQuestionGlyph}},           // a Japanese character
        {"\xF0\x9F\x98\x80!", {kQuestionGlyph, 1}},   // four bytes, then "!"
        {"\xE6\x97", {kQuestionGlyph}},               // cut short by the text's end
    };
    for (const Case& c : cases) EXPECT_EQ(toGlyphs(c.text), c.glyphs) << c.text;
}

TEST(MenuText, WidthsInFontPixels) {
    GlyphMetrics m;
    m.width.fill(8);
    m.width[33] = 14;   // "A"
    EXPECT_FLOAT_EQ(glyphTextWidth(m, "A", 48), 16 * 2);
    EXPECT_FLOAT_EQ(glyphTextWidth(m, " ", 24), 10);   // an empty glyph advances 8 + 2
    EXPECT_FLOAT_EQ(glyphTextWidth(m, "", 24), 0);
    EXPECT_FLOAT_EQ(glyphTextWidth(m, "AA ", 12), (16 + 16 + 10) * 0.5f);
}

TEST(MenuText, WordWrapping) {
    auto width = [](std::string_view t) { return static_cast<float>(t.size()) * 10; };   // 10 pixels a byte
    struct Case {
        const char* text;
        float wrap;
        std::vector<std::string> lines;
    } cases[] = {
        {"hello world", 60, {"hello", "world"}},
        {"hello world", 110, {"hello world"}},
        {"a\n\nb", 100, {"a", "", "b"}},                  // two line ends: a blank line between
        {"unbreakableword x", 50, {"unbreakableword", "x"}},   // too wide, alone on its line
        {"  spaced   out  ", 200, {"spaced out"}},
        {"", 100, {}},
        {"end\n", 100, {"end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapLines(c.text, c.wrap, width), c.lines) << c.text;
}

u64 fnv1a(const std::vector<u8>& bytes) {
    u64 h = 1469598103934665603ull;
    for (u8 b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(MenuText, GlyphAtlas) {
    // Glyph 1: a single pixel at (0, 0). Glyph 33: columns 3 to 7 of rows 2 to 20. The others
    // are empty but for glyph 200, a full row 23.
    const auto font = fontWith([](int g, int c, int r) {
        return (g == 1 && c == 0 && r == 0) || (g == 33 && c >= 3 && c <= 7 && r >= 2 && r <= 20) ||
               (g == 200 && r == 23);
    });
    const GlyphAtlasImage atlas = glyphAtlasImage(font);
    ASSERT_EQ(atlas.rgba.size(), size_t(1344) * 1176 * 4);
    EXPECT_EQ(atlas.metrics.left[33], 3u);
    EXPECT_EQ(atlas.metrics.width[33], 5);
    EXPECT_EQ(atlas.metrics.left[0], 0u);
    EXPECT_EQ(atlas.metrics.width[0], 8);
    EXPECT_EQ(atlas.metrics.width[200], 24);

    auto texel = [&](int glyph, int x, int y) {
        const int ax = (glyph % 16) * 84 + x, ay = (glyph / 16) * 84 + y;
        const u8* p = &atlas.rgba[(size_t(ay) * 1344 + size_t(ax)) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Glyph 1's pixel covers texels 6 to 8 of its cell. Inside: full white.
    EXPECT_EQ(texel(1, 7, 7), (std::array<int, 4>{255, 255, 255, 255}));
    // One texel left of the block: a third covered, outlined at 85 %: g = 1/3 + 2/3 x 0.85.
    EXPECT_EQ(texel(1, 5, 7), (std::array<int, 4>{94, 94, 94, 229}));
    // Four texels right of the block's blurred edge: only the outline, reaching from texel 8.
    EXPECT_EQ(texel(1, 12, 7), (std::array<int, 4>{0, 0, 0, 144}));
    // Beyond the outline's reach: nothing.
    EXPECT_EQ(texel(1, 16, 7), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(texel(2, 40, 40), (std::array<int, 4>{0, 0, 0, 0}));
    // Glyph 33 sits in cell column 1 of cell row 2; its middle is full.
    EXPECT_EQ(texel(33, 3 * 5 + 7, 3 * 10 + 7), (std::array<int, 4>{255, 255, 255, 255}));

    // The whole picture, pinned: a change of the outline shows here first.
    EXPECT_EQ(fnv1a(atlas.rgba), 0x557D0968D47BC143ull) << std::hex << fnv1a(atlas.rgba);
}

}  // namespace
