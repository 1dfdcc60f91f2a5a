// mkfont: rasterises a TrueType font into the game's 24-pixel bitmap font layout (224
// glyphs for the codes 32 to 255 read as Windows-1252, 72 bytes each: 24 rows of three
// bytes, bit n of a row the pixel in column n), for test fixtures.
//   mkfont <font.ttf> <out.bin>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "common/elf32.h"

namespace {

// The code points of Windows-1252's 0x80 to 0x9F (0 where it has none).
constexpr int kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                           0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkfont <font.ttf> <out.bin>\n");
        return 2;
    }
    std::vector<std::uint8_t> ttf;
    stbtt_fontinfo font;
    if (!fixture::readFileBytes(argv[1], ttf) || !stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "mkfont: can't read the font %s\n", argv[1]);
        return 1;
    }
    const float scale = stbtt_ScaleForPixelHeight(&font, 24);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    const int baseline = static_cast<int>(std::lround(ascent * scale));
    std::vector<std::uint8_t> out(224 * 72, 0);
    for (int code = 33; code < 256; ++code) {
        const int cp = code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : code;
        if (cp == 0 || cp == 0xA0) continue;
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBox(&font, cp, scale, scale, &x0, &y0, &x1, &y1);
        unsigned char pixels[24 * 24] = {};
        const int left = std::max(0, x0), top = std::max(0, baseline + y0);
        stbtt_MakeCodepointBitmap(&font, pixels + top * 24 + left, std::min(24 - left, x1 - x0),
                                  std::min(24 - top, y1 - y0), 24, scale, scale, cp);
        std::uint8_t* glyph = &out[size_t(code - 32) * 72];
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (pixels[y * 24 + x] >= 128) glyph[y * 3 + x / 8] |= std::uint8_t(1u << (x % 8));
    }
    if (!fixture::writeFileBytes(argv[2], out)) {
        std::fprintf(stderr, "mkfont: can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
