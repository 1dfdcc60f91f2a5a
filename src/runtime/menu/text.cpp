/*
 * Bakes the font's bitmap glyphs into one outlined texture, then measures, wraps and draws UTF-8
 * text from it. The atlas paths of measuring and drawing both go through toGlyphs, so they agree
 * on which glyphs a text has. Metrics are in font units, 24 to the text size, and are scaled only
 * when a width or a quad is worked out. textWidth and drawText share the pointer set by
 * setTextAtlas and make the same choice between the atlas and ImGui's font.
 */
#include "runtime/menu/text.h"

#include <algorithm>

#include "kit/kit.h"
#include "runtime/assets/game_font.h"

namespace rt::menu {

namespace {

// Borrowed, not owned: the atlas must outlive every text call made while it is set.
const GlyphAtlas* s_atlas = nullptr;   // main thread

// Windows-1252 places these marks at 0x80 to 0x97, and so does the font.
u32 fontCode(u32 codePoint) {
    switch (codePoint) {
    case 0x20AC: return 0x80;
    case 0x2026: return 0x85;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    default: return codePoint;
    }
}

}  // namespace

std::vector<u32> toGlyphs(std::string_view text) {
    std::vector<u32> out;
    for (size_t i = 0; i < text.size();) {
        const u8 lead = static_cast<u8>(text[i++]);
        u32 value = lead;
        if (lead >= 0x80) {
            // The lead byte tells how many continuation bytes follow, each adding 6 bits. C3 A9
            // gives 3, then 3 << 6 | 0x29 = 0xE9, which is glyph 201. A sequence cut off by the
            // end of the text yields whatever was gathered so far.
            const size_t extra = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            value = lead & (lead < 0xE0 ? 0x1F : lead < 0xF0 ? 0x0F : 0x07);
            for (size_t k = 0; k < extra && i < text.size(); ++k) value = value << 6 | (static_cast<u8>(text[i++]) & 0x3F);
        }
        const u32 code = fontCode(value);
        // Glyph 0 is the space, code 32. Control characters, a newline included, become question
        // marks, so lines have to be split before this.
        out.push_back(code >= 32 && code <= 255 ? code - 32 : kQuestionGlyph);
    }
    return out;
}

GlyphAtlasImage glyphAtlasImage(const std::vector<u8>& font) {
    constexpr int C = kAtlasCell;
    GlyphAtlasImage out;
    out.rgba.assign(size_t(kAtlasWidth) * kAtlasHeight * 4, 0);
    std::vector<float> coverage(C * C), blurred(C * C), spread(C * C);
    for (int i = 0; i < kAtlasGlyphs; ++i) {
        std::fill(coverage.begin(), coverage.end(), 0.0f);
        int lo = 24, hi = -1;
        for (int y = 0; y < kGlyphSide; ++y)
            for (int x = 0; x < kGlyphSide; ++x) {
                if (!fontGlyphBit(font, i, x, y)) continue;
                // Each font pixel becomes a 3 x 3 block, set in by 6 pixels. The blur below
                // reaches 1 pixel out and the outline 4 more, so the ink's halo stays inside the
                // cell and does not bleed into a neighbour.
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) coverage[(3 * y + 6 + r) * C + 3 * x + 6 + c] = 1;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        out.metrics.left[i] = hi >= 0 ? static_cast<u32>(lo) : 0;
        out.metrics.width[i] = hi >= 0 ? hi - lo + 1 : 8;

        for (int y = 0; y < C; ++y)
            for (int x = 0; x < C; ++x) {
                float sum = 0;
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int yy = y + dy, xx = x + dx;
                        if (yy < 0 || yy >= C || xx < 0 || xx >= C) continue;
                        sum += coverage[yy * C + xx];
                        ++count;
                    }
                blurred[y * C + x] = sum / static_cast<float>(count);
            }
        for (int y = 0; y < C; ++y)
            for (int x = 0; x < C; ++x) {
                float best = 0;
                for (int dy = -4; dy <= 4; ++dy)
                    for (int dx = -4; dx <= 4; ++dx) {
                        const int yy = y + dy, xx = x + dx;
                        // A squared radius of 18 makes the outline round: (3, 3) and (4, 1) count,
                        // (4, 2) does not.
                        if (dx * dx + dy * dy > 18 || yy < 0 || yy >= C || xx < 0 || xx >= C) continue;
                        best = std::max(best, blurred[yy * C + xx]);
                    }
                spread[y * C + x] = best;
            }
        const int cellX = (i % kAtlasColumns) * C, cellY = (i / kAtlasColumns) * C;
        for (int y = 0; y < C; ++y)
            for (int x = 0; x < C; ++x) {
                const float f = blurred[y * C + x];
                // Lays the white glyph f over a black outline of 85% strength; g is the joint
                // opacity and f / g the grey with that opacity divided out again. With f = 0.5 and
                // a spread of 1, g is 0.925, so the pixel gets grey 137 and alpha 235. The test on
                // g keeps empty pixels from dividing by zero.
                const float g = f + (1 - f) * 0.85f * spread[y * C + x];
                const u8 v = g > 0 ? static_cast<u8>(255 * f / g) : 0;
                const u8 a = static_cast<u8>(255 * g);
                u8* p = &out.rgba[(size_t(cellY + y) * kAtlasWidth + cellX + x) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = a;
            }
    }
    return out;
}

GlyphAtlas buildGlyphAtlas(const std::vector<u8>& font) {
    GlyphAtlasImage image = glyphAtlasImage(font);
    GlyphAtlas atlas;
    atlas.metrics = image.metrics;
    atlas.texture.texture = aurora::make_imgui_texture(kAtlasWidth, kAtlasHeight, image.rgba.data());
    atlas.texture.width = kAtlasWidth;
    atlas.texture.height = kAtlasHeight;
    return atlas;
}

float glyphAdvance(const GlyphMetrics& m, u32 glyph) { return static_cast<float>(m.width[glyph] + 2); }

float glyphTextWidth(const GlyphMetrics& m, std::string_view text, float size) {
    float units = 0;
    for (u32 g : toGlyphs(text)) units += glyphAdvance(m, g);
    // The last glyph's gap of 2 units is counted too. Widths of 10 and 8 at size 12 give (12 + 10)
    // * 12 / 24 = 11 pixels.
    return units * size / 24;
}

std::vector<std::string> wrapLines(std::string_view text, float wrapWidth,
                                   const std::function<float(std::string_view)>& width) {
    std::vector<std::string> lines;
    std::string line, word;
    auto wordStep = [&] {
        // Runs of spaces give empty words, which are dropped here, so they collapse into the
        // single space put between two words.
        if (word.empty()) return;
        if (line.empty()) {
            line = word;
        } else {
            std::string candidate = line + " " + word;
            if (width(candidate) > wrapWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = std::move(candidate);
            }
        }
        word.clear();
    };
    auto endLine = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            wordStep();
        } else if (c == '\n') {
            wordStep();
            endLine();
        } else {
            word += c;
        }
    }
    wordStep();
    // A text ending in a line end gets no extra empty line: "a\n" gives one line, "a\n\nb" gives
    // three.
    if (!line.empty()) endLine();
    return lines;
}

const GlyphAtlas* textAtlas() { return s_atlas && s_atlas->texture.texture ? s_atlas : nullptr; }
void setTextAtlas(const GlyphAtlas* atlas) { s_atlas = atlas; }

float textWidth(std::string_view text, float size) {
    if (const GlyphAtlas* a = textAtlas()) return glyphTextWidth(a->metrics, text, size);
    return ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, text.data(), text.data() + text.size()).x;
}

void drawText(ImDrawList* list, ImVec2 pos, float size, ImU32 colour, std::string_view text, int alignment) {
    if (text.empty()) return;
    float x = pos.x;
    if (alignment == 1) x -= textWidth(text, size) / 2;
    else if (alignment != 0) x -= textWidth(text, size);
    const GlyphAtlas* a = textAtlas();
    if (!a) {
        list->AddText(ImGui::GetFont(), size, ImVec2(x, pos.y), colour, text.data(), text.data() + text.size());
        return;
    }
    const float d = size / 24, y = pos.y;
    for (u32 g : toGlyphs(text)) {
        const float w = static_cast<float>(a->metrics.width[g]);
        const float c = static_cast<float>(g % kAtlasColumns), r = static_cast<float>(g / kAtlasColumns);
        // The quad takes one font unit, 3 texels, on either side of the ink for the outline, hence
        // + 3 rather than the cell's inset of 6. It therefore starts at x - d, which puts the ink
        // itself at x. Its height is the whole cell, 84 texels or 28 units, so it starts 2 units
        // above y.
        const float u0 = c * kAtlasCell + 3 * static_cast<float>(a->metrics.left[g]) + 3;
        const float v0 = r * kAtlasCell;
        list->AddImage(a->texture.texture, ImVec2(x - d, y - 2 * d), ImVec2(x - d + (w + 2) * d, y + 26 * d),
                       ImVec2(u0 / kAtlasWidth, v0 / kAtlasHeight),
                       ImVec2((u0 + 3 * w + 6) / kAtlasWidth, (v0 + kAtlasCell) / kAtlasHeight), colour);
        x += (w + 2) * d;
    }
}

float drawTextWrapped(ImDrawList* list, ImVec2 pos, float wrapWidth, float size, ImU32 colour, std::string_view text,
                      float lineSpacing) {
    float y = pos.y;
    for (const std::string& line : wrapLines(text, wrapWidth, [size](std::string_view t) { return textWidth(t, size); })) {
        drawText(list, ImVec2(pos.x, y), size, colour, line, 0);
        y += size * lineSpacing;
    }
    return y - pos.y;
}

}  // namespace rt::menu
