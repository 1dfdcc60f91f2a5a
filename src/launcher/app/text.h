// Running text in the game's own bitmap font: UTF-8 to glyphs, one line, and a wrapped block.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/drawing.h"

namespace launcher {

struct Font;

enum class Align { Left = 0, Centre = 1, Right = 2 };

inline constexpr int kQuestionGlyph = '?' - 32;

// The glyph indices (code - 32) of a UTF-8 text. Sequences are taken by their lead byte and
// stop at the end of the text; eight code points take their Windows-1252 places; anything
// outside the font's 224 glyphs is the question mark.
std::vector<int> toGlyphs(std::string_view text);
// The width of one line in the font at the scale: each glyph's inked width plus two units.
float textWidth(const Font& font, std::string_view text, float scale);

using Measure = std::function<float(const std::string&)>;
// Puts the word on the line, or the line on the list and the word on a new line when the two
// together measure wider than the width; the word is emptied.
void wrapWord(std::vector<std::string>& lines, std::string& line, std::string& word, float width,
              const Measure& measure);
// The text broken at spaces and line feeds into lines no wider than the width (a word wider
// than it stands alone), at most maxLines of them, the last one ending in "..." when cut.
std::vector<std::string> wrapLines(const std::string& text, float width, int maxLines, const Measure& measure);

// One line with its top at y: x is its left edge, centre or right edge as aligned. Nothing
// without the font's atlas.
void drawText(platform::Window* window, const Font& font, std::string_view text, float x, float y, float scale,
              const Colour& colour, Align align);
// A wrapped block, each line centred on x + width / 2, line i at y + i lineHeight scale.
void drawWrapped(platform::Window* window, const Font& font, const std::string& text, float x, float y,
                 float width, float scale, const Colour& colour, float lineHeight, int maxLines);

std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace launcher
