/*
 * Turns UTF-8 text into glyph indices, measures and wraps it, and draws it from the font's atlas.
 * drawWrapped hands wrapLines a measure built on textWidth at the drawing scale, then centres each
 * resulting line through drawText. Measuring and drawing both go through toGlyphs and advance by
 * the same inked width plus two units, so lines are drawn as wide as they were measured and the
 * two sums must change together.
 */
#include "launcher/app/text.h"

#include "launcher/app/app.h"

namespace launcher {

namespace {

// A cell is 84 atlas pixels high at 3 pixels to the unit, which makes the 28 units of kLineUnits.
constexpr int kCellSide = 84, kCellColumns = 16, kGlyphScale = 3;
constexpr float kLineUnits = 28;

// The code points that Windows-1252 puts below 0xA0 and the font draws there.
struct Cp1252Place {
    std::uint32_t code;
    int place;
};
constexpr Cp1252Place kCp1252[] = {{0x20AC, 0x80}, {0x2026, 0x85}, {0x2018, 0x91}, {0x2019, 0x92},
                                   {0x201C, 0x93}, {0x201D, 0x94}, {0x2013, 0x96}, {0x2014, 0x97}};

int glyphOf(std::uint32_t code) {
    // The euro sign, 0x20AC, becomes 0x80 and so glyph 96. No place in the table is also a code in
    // it, so going on with the loop can't map twice.
    for (const Cp1252Place& p : kCp1252)
        if (p.code == code) code = static_cast<std::uint32_t>(p.place);
    // Signed, so a control code goes below zero instead of wrapping to a huge index: a tab, 9,
    // gives -23 and the question mark.
    const std::int64_t index = static_cast<std::int64_t>(code) - 32;
    return index >= 0 && index < kFontGlyphs ? static_cast<int>(index) : kQuestionGlyph;
}

}  // namespace

std::vector<int> toGlyphs(std::string_view text) {
    std::vector<int> glyphs;
    glyphs.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            glyphs.push_back(glyphOf(lead));
            ++i;
            continue;
        }
        const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        // Each following byte adds its low six bits: E2 80 A6 gives 0x2026, the ellipsis.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        glyphs.push_back(glyphOf(code));
        i += length;
    }
    return glyphs;
}

float textWidth(const Font& font, std::string_view text, float scale) {
    float w = 0;
    for (int k : toGlyphs(text)) w += static_cast<float>(font.width[k] + 2) * scale;
    return w;
}

void wrapWord(std::vector<std::string>& lines, std::string& line, std::string& word, float width,
              const Measure& measure) {
    std::string candidate = line.empty() ? word : line + " " + word;
    // A line still empty takes the word whatever its width, so an overlong word leaves no empty
    // line before it.
    if (!line.empty() && measure(candidate) > width) {
        lines.push_back(std::move(line));
        line = std::move(word);
    } else {
        line = std::move(candidate);
    }
    word.clear();
}

std::vector<std::string> wrapLines(const std::string& text, float width, int maxLines, const Measure& measure) {
    std::vector<std::string> lines;
    std::string line, word;
    for (char c : text) {
        if (c == ' ') {
            wrapWord(lines, line, word, width, measure);
        } else if (c == '\n') {
            wrapWord(lines, line, word, width, measure);
            lines.push_back(std::move(line));
            line.clear();
        } else {
            word += c;
        }
    }
    wrapWord(lines, line, word, width, measure);
    // A text ending in a line feed adds no empty line here, while two line feeds in a row do leave
    // one between.
    if (!line.empty()) lines.push_back(std::move(line));
    // A negative limit means no limit; a limit of 0 gives an empty list.
    if (maxLines >= 0 && lines.size() > static_cast<std::size_t>(maxLines)) {
        lines.resize(static_cast<std::size_t>(maxLines));
        if (!lines.empty()) {
            std::string& last = lines.back();
            while (!last.empty() && measure(last + "...") > width) last.pop_back();
            last += "...";
        }
    }
    return lines;
}

void drawText(platform::Window* window, const Font& font, std::string_view text, float x, float y, float scale,
              const Colour& colour, Align align) {
    if (!font.texture.handle) return;
    const std::vector<int> glyphs = toGlyphs(text);
    if (align != Align::Left) {
        float w = 0;
        for (int k : glyphs) w += static_cast<float>(font.width[k] + 2) * scale;
        x -= align == Align::Centre ? w / 2 : w;
    }
    for (int k : glyphs) {
        const float inked = static_cast<float>(font.width[k]);
        // The source is (inked + 2) * 3 pixels wide and the destination (inked + 2) * scale, so
        // both span the same units. Glyph 33 lies in column 1, row 2, its cell starting at (84,
        // 168).
        const Rect source{static_cast<float>((k % kCellColumns) * kCellSide + font.left[k] * kGlyphScale + 3),
                          static_cast<float>((k / kCellColumns) * kCellSide), inked * kGlyphScale + 6,
                          static_cast<float>(kCellSide)};
        const Rect destination{x - scale, y - 2 * scale, (inked + 2) * scale, kLineUnits * scale};
        drawRegion(window, font.texture, &source, destination, colour, Blend::Normal);
        x += (inked + 2) * scale;
    }
}

void drawWrapped(platform::Window* window, const Font& font, const std::string& text, float x, float y,
                 float width, float scale, const Colour& colour, float lineHeight, int maxLines) {
    if (!font.texture.handle) return;
    const std::vector<std::string> lines =
        wrapLines(text, width, maxLines, [&](const std::string& s) { return textWidth(font, s, scale); });
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawText(window, font, lines[i], x + width / 2, y + static_cast<float>(i) * lineHeight * scale, scale, colour,
                 Align::Centre);
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace launcher
