// mklabels: draws the launcher's label images (its big words and two sentences) with a
// TrueType font, each fitted to its size and centred, and writes them as a C++ table of
// run-length coverage data: pairs (n, v) standing for n + 1 pixels of coverage v.
//   mklabels <bold.ttf> <regular.ttf> <out.cpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "common/elf32.h"

namespace {

// The name becomes both the table key and part of a C++ identifier in the output, so it must
// consist of characters valid there. The text is read one char at a time as code points, so it has
// to stay ASCII.
struct Label {
    const char* name;
    int width, height;
    bool bold;
    const char* text;
};

// The order here is the order of the generated kLabelTable. A std::array can't take more
// initialisers than its size, so kLabelCount must be at least the number of rows.
constexpr Label kLabels[] = {
    {"play", 326, 91, true, "PLAY"},
    {"settings", 602, 91, true, "SETTINGS"},
    {"mods", 372, 91, true, "MODS"},
    {"quit", 304, 91, true, "QUIT"},
    {"choosedisc", 816, 91, true, "CHOOSE DISC"},
    {"back", 350, 91, true, "BACK"},
    {"setup", 422, 91, true, "SETUP"},
    {"coop", 394, 91, true, "CO-OP"},
    {"cancel", 484, 91, true, "CANCEL"},
    {"tryagain", 643, 91, true, "TRY AGAIN"},
    {"update", 504, 91, true, "UPDATE"},
    {"nodisc", 1675, 54, false, "Choose your Zephyrun disc image to begin."},
    {"wrongdisc", 1788, 60, false, "That file is not Zephyrun (USA). Choose another."},
};

// Coverage in row order, one byte a pixel: pixel (x, y) is at y * width + x.
struct Canvas {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The text drawn at the scale on a canvas with room around it, glyphs combined by their
// largest coverage; the ink's box (x0, y0, x1, y1, exclusive ends) in box.
Canvas drawLine(const stbtt_fontinfo& font, const std::string& text, float scale, int box[4]) {
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    Canvas c;
    // The font's descent is negative below the baseline, so the difference is the full line
    // height. The 8 extra rows are split by the + 4 on the baseline, as the 16 extra columns are
    // by starting x at 8; they leave room for ink that passes the font's metrics.
    c.height = static_cast<int>(std::ceil((ascent - descent) * scale)) + 8;
    float advance = 0;
    // This pass adds up advances and kerning to size the canvas. It must follow the same steps as
    // the drawing loop below, or the text would outgrow its canvas.
    for (std::size_t i = 0; i < text.size(); ++i) {
        int aw, lsb;
        stbtt_GetCodepointHMetrics(&font, text[i], &aw, &lsb);
        advance += aw * scale;
        if (i + 1 < text.size()) advance += stbtt_GetCodepointKernAdvance(&font, text[i], text[i + 1]) * scale;
    }
    c.width = static_cast<int>(std::ceil(advance)) + 16;
    c.pixels.assign(std::size_t(c.width) * c.height, 0);
    const int baseline = static_cast<int>(std::lround(ascent * scale)) + 4;
    float x = 8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int cp = text[i];
        // The pen keeps its fraction: at x = 20.25 the glyph is rasterised with a shift of 0.25
        // and placed from column 20, which keeps the spacing even.
        const float shift = x - std::floor(x);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&font, cp, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0, gh = y1 - y0;
        // A space has no ink and so an empty box; it skips the drawing but still moves the pen.
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> glyph(std::size_t(gw) * gh);
            stbtt_MakeCodepointBitmapSubpixel(&font, glyph.data(), gw, gh, gw, scale, scale, shift, 0, cp);
            for (int gy = 0; gy < gh; ++gy)
                for (int gx = 0; gx < gw; ++gx) {
                    const int px = static_cast<int>(std::floor(x)) + x0 + gx, py = baseline + y0 + gy;
                    if (px < 0 || py < 0 || px >= c.width || py >= c.height) continue;
                    std::uint8_t& p = c.pixels[std::size_t(py) * c.width + px];
                    // Boxes of neighbouring glyphs can overlap. Taking the larger value keeps the
                    // empty corner of one from erasing the edge of the other.
                    p = std::max(p, glyph[std::size_t(gy) * gw + gx]);
                }
        }
        int aw, lsb;
        stbtt_GetCodepointHMetrics(&font, cp, &aw, &lsb);
        x += aw * scale;
        if (i + 1 < text.size()) x += stbtt_GetCodepointKernAdvance(&font, cp, text[i + 1]) * scale;
    }
    // Starts inside out, with the minimums at the far edges and the maximums at 0, so that the
    // first inked pixel sets all four sides.
    box[0] = c.width, box[1] = c.height, box[2] = 0, box[3] = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.pixels[std::size_t(y) * c.width + x]) {
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1), box[3] = std::max(box[3], y + 1);
            }
    return c;
}

// The label's coverage: the largest scale whose ink fits the size, the ink centred in it.
std::vector<std::uint8_t> render(const stbtt_fontinfo& font, const Label& label) {
    // The label's height gives a trial scale; the ink measured at that scale then shows how far it
    // can grow or must shrink. The tighter of the two ratios is used, so the letters keep their
    // proportions.
    float scale = stbtt_ScaleForPixelHeight(&font, static_cast<float>(label.height));
    int box[4];
    Canvas c = drawLine(font, label.text, scale, box);
    // The ink's box sets the first guess; shrinking by small steps absorbs the rounding.
    scale *= std::min(float(label.width) / float(box[2] - box[0]), float(label.height) / float(box[3] - box[1]));
    for (;;) {
        c = drawLine(font, label.text, scale, box);
        if (box[2] - box[0] <= label.width && box[3] - box[1] <= label.height) break;
        // The ink's size follows the scale closely but is rounded to whole pixels. Ink 604 wide
        // for a 602-wide label shrinks to about 601 in one step.
        scale *= 0.995f;
    }
    std::vector<std::uint8_t> out(std::size_t(label.width) * label.height, 0);
    // Half the spare room, minus the ink's own start on the canvas. For a 326-wide label with ink
    // from column 10 to 330, dx is 6 / 2 - 10 = -7, so the ink covers columns 3 to 322.
    const int dx = (label.width - (box[2] - box[0])) / 2 - box[0], dy = (label.height - (box[3] - box[1])) / 2 - box[1];
    for (int y = box[1]; y < box[3]; ++y)
        for (int x = box[0]; x < box[2]; ++x) out[std::size_t(y + dy) * label.width + x + dx] = c.pixels[std::size_t(y) * c.width + x];
    return out;
}

// Treats the image as one flat sequence, so a run may continue from the end of one row into the
// next. A reader has to count pixels, not rows; the run lengths add up to width times height.
std::vector<std::uint8_t> runs(const std::vector<std::uint8_t>& coverage) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < coverage.size();) {
        // A run stops at 256 pixels because n - 1 must fit a byte. 600 pixels of 0 become (255,
        // 0), (255, 0), (87, 0), which is 256 + 256 + 88.
        std::size_t n = 1;
        while (n < 256 && i + n < coverage.size() && coverage[i + n] == coverage[i]) ++n;
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.push_back(coverage[i]);
        i += n;
    }
    return out;
}

// stb_truetype keeps a pointer into the font data instead of copying it, so bytes must stay alive
// and unchanged for as long as font is used.
bool loadFont(const char* path, std::vector<std::uint8_t>& bytes, stbtt_fontinfo& font) {
    return fixture::readFileBytes(path, bytes) &&
           stbtt_InitFont(&font, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mklabels <bold.ttf> <regular.ttf> <out.cpp>\n");
        return 2;
    }
    // These hold the data that the two font objects point into, so they must outlive the rendering
    // loop.
    std::vector<std::uint8_t> boldBytes, regularBytes;
    stbtt_fontinfo bold, regular;
    if (!loadFont(argv[1], boldBytes, bold) || !loadFont(argv[2], regularBytes, regular)) {
        std::fprintf(stderr, "mklabels: can't read the fonts %s and %s\n", argv[1], argv[2]);
        return 1;
    }
    std::string out =
        "// Made by tools/mklabels from the DejaVu Sans fonts: the launcher's label images as run-length\n"
        "// coverage data.\n#include \"launcher/app/labels.h\"\n\nnamespace launcher {\n\nnamespace {\n\n";
    for (const Label& label : kLabels) {
        // Writes one array for each label, ahead of the table that refers to it by the same k_
        // name.
        const std::vector<std::uint8_t> data = runs(render(label.bold ? bold : regular, label));
        out += "constexpr std::uint8_t k_" + std::string(label.name) + "[] = {";
        // Breaks the line after every 24 numbers: i = 24 gets a comma and a new line, i = 25 a
        // plain comma.
        for (std::size_t i = 0; i < data.size(); ++i) out += (i == 0 ? "\n    " : i % 24 ? "," : ",\n    ") + std::to_string(data[i]);
        out += "};\n";
    }
    out += "\n}  // namespace\n\nconst std::array<LabelData, kLabelCount> kLabelTable = {{\n";
    // A second pass over the same labels keeps the table in their order. The arrays hold single
    // bytes, so sizeof gives the number of elements, two for each run.
    for (const Label& label : kLabels)
        out += "    {\"" + std::string(label.name) + "\", " + std::to_string(label.width) + ", " + std::to_string(label.height) +
               ", k_" + label.name + ", sizeof k_" + label.name + "},\n";
    out += "}};\n\n}  // namespace launcher\n";
    if (!fixture::writeFileBytes(argv[3], std::vector<std::uint8_t>(out.begin(), out.end()))) {
        std::fprintf(stderr, "mklabels: can't write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
