// A textured quad for each GX texel format: texels written by the test's own encoder, the
// expected colours from the console's channel expansions, per texel.
#include <optional>

#include "render_fixture.h"

namespace render_test {
namespace {

// A multiple of every block width and height used here (4 and 8), so pack never meets a partial
// block.
constexpr unsigned kSide = 16;       // texels
// Large enough to leave 6 x 6 inner pixels to compare once the border of each magnified texel is
// skipped.
constexpr int kTexel = 8;            // screen pixels per texel

struct Block {
    unsigned w, h, bits;
};

// Packs raw texel values (4, 8, 16 bits, or 32 for RGBA8's split blocks) in the console's
// block order.
std::vector<std::uint8_t> pack(Block b, const std::function<std::uint32_t(unsigned, unsigned)>& raw) {
    std::vector<std::uint8_t> out;
    // Blocks follow each other left to right, then top to bottom, and the texels inside a block do
    // the same. The raw function is called with coordinates in the whole texture.
    for (unsigned by = 0; by < kSide; by += b.h)
        for (unsigned bx = 0; bx < kSide; bx += b.w) {
            if (b.bits == 32) {   // 16 pairs alpha, red; then 16 pairs green, blue
                for (int half = 0; half < 2; ++half)
                    for (unsigned y = 0; y < 4; ++y)
                        for (unsigned x = 0; x < 4; ++x) {
                            std::uint32_t v = raw(bx + x, by + y);   // 0xAARRGGBB
                            // For 0x11223344 the first half gets 11 22 and the second half 33 44,
                            // 32 bytes apart in the 64-byte block.
                            out.push_back(std::uint8_t(half ? v >> 8 : v >> 24));
                            out.push_back(std::uint8_t(half ? v : v >> 16));
                        }
                continue;
            }
            for (unsigned y = 0; y < b.h; ++y)
                for (unsigned x = 0; x < b.w; ++x) {
                    std::uint32_t v = raw(bx + x, by + y);
                    if (b.bits == 4) {
                        // The left texel of a pair takes the high four bits and opens a byte,
                        // which the right one completes: 5 then 6 gives 0x56. Block widths are
                        // even, so no byte spans two rows.
                        if (x % 2 == 0) out.push_back(std::uint8_t(v << 4));
                        else out.back() |= std::uint8_t(v & 15);
                    } else if (b.bits == 8) {
                        out.push_back(std::uint8_t(v));
                    } else {
                        out.push_back(std::uint8_t(v >> 8)), out.push_back(std::uint8_t(v));
                    }
                }
        }
    return out;
}

// Repeats the top bits in the freed low bits, so that 0 stays 0 and 31 becomes exactly 255; 16
// gives 128 | 4 = 132.
int five(unsigned v) { return int(v << 3 | v >> 2); }
int six(unsigned v) { return int(v << 2 | v >> 4); }
int three(unsigned v) { return int(v << 5 | v << 2 | v >> 1); }
Rgba from565(unsigned v) { return {five(v >> 11 & 31), six(v >> 5 & 63), five(v & 31), 255}; }
Rgba from5a3(unsigned v) {
    // The top bit selects the layout: set, three 5-bit channels and full alpha; clear, 3-bit alpha
    // and 4-bit channels. So 0x5F08 has alpha 5, which expands to 182, and colour 255, 0, 136.
    if (v & 0x8000) return {five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31), 255};
    return {int(v >> 8 & 15) * 17, int(v >> 4 & 15) * 17, int(v & 15) * 17, three(v >> 12 & 7)};
}

struct FormatCase {
    const char* name;
    unsigned format;
    Block block;
    // Serves both sides of the test: pack encodes its values, and the expected picture passes the
    // same values to expand.
    std::function<std::uint32_t(unsigned, unsigned)> raw;
    std::function<Rgba(std::uint32_t)> expand;
    unsigned paletteFormat = 0;   // for C4, C8, C14X2: the palette of entries raw -> 16-bit entry
};

// The top bit is set so that RGB5A3 reads each entry as opaque. Entry 10 is 0x8000 | 6 << 10 | 30
// << 5 | 21 = 0x9BD5. The pattern repeats after 32 entries.
std::uint16_t paletteEntry(unsigned i) { return std::uint16_t(0x8000 | (i * 7 % 32) << 10 | (i * 3 % 32) << 5 | (31 - i % 32)); }

TEST_F(Renderer, TexturedQuadForEachTexelFormat) {
    // The palette cases reach at most index 255, matching the 256 entries loaded. C14X2 sets the
    // two top bits, which are not part of the index: texel (1, 2) is 0xC012, index 18, entry
    // 0xFACD, read as alpha 0xFA and intensity 0xCD.
    const FormatCase cases[] = {
        {"I4", 0, {8, 8, 4}, [](unsigned x, unsigned y) { return (x + 3 * y) & 15; },
         [](std::uint32_t v) { int i = int(v) * 17; return Rgba{i, i, i, i}; }},
        {"I8", 1, {8, 4, 8}, [](unsigned x, unsigned y) { return (x * 16 + y * 5) & 255; },
         [](std::uint32_t v) { int i = int(v); return Rgba{i, i, i, i}; }},
        {"IA4", 2, {8, 4, 8}, [](unsigned x, unsigned y) { return ((15 - x) << 4 | y) & 255; },
         [](std::uint32_t v) { int i = int(v & 15) * 17; return Rgba{i, i, i, int(v >> 4) * 17}; }},
        {"IA8", 3, {4, 4, 16}, [](unsigned x, unsigned y) { return (x * 13) << 8 | (y * 15); },
         [](std::uint32_t v) { int i = int(v & 255); return Rgba{i, i, i, int(v >> 8)}; }},
        {"RGB565", 4, {4, 4, 16}, [](unsigned x, unsigned y) { return (x * 2) << 11 | (y * 4) << 5 | (31 - x); }, from565},
        {"RGB5A3", 5, {4, 4, 16}, [](unsigned x, unsigned y) {
             // Odd columns use the opaque layout and even ones the translucent layout, so both are
             // covered in one texture.
             return (x & 1) ? 0x8000 | x << 10 | y << 5 | (x ^ y) : (y & 7) << 12 | x << 8 | (15 - y) << 4 | (x ^ y); }, from5a3},
        {"RGBA8", 6, {4, 4, 32}, [](unsigned x, unsigned y) { return (x * 16) << 24 | (y * 16) << 16 | (255 - x * 8) << 8 | (x * y); },
         [](std::uint32_t v) { return Rgba{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)}; }},
        {"C4", 8, {8, 8, 4}, [](unsigned x, unsigned y) { return (x + y) & 15; },
         [](std::uint32_t v) { return from5a3(paletteEntry(v)); }, 2},
        {"C8", 9, {8, 4, 8}, [](unsigned x, unsigned y) { return (x * 16 + y) & 255; },
         [](std::uint32_t v) { return from565(paletteEntry(v)); }, 1},
        {"C14X2", 10, {4, 4, 16}, [](unsigned x, unsigned y) { return 0xC000 | (x * 16 + y); },
         [](std::uint32_t v) { std::uint16_t e = paletteEntry(v & 0x3FFF); int i = e & 255; return Rgba{i, i, i, e >> 8}; }, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> texels = pack(c.block, c.raw);
        std::vector<std::uint8_t> palette;
        for (unsigned i = 0; i < 256; ++i) palette.push_back(std::uint8_t(paletteEntry(i) >> 8)), palette.push_back(std::uint8_t(paletteEntry(i)));
        Encoder e = screenSetup({0, 0, 0, 0});
        textureStage(e);
        // Loaded for direct formats too, which keeps the loop uniform. The 3 here and the last
        // argument of loadTexture must name the same palette.
        loadPalette(e, 3, palette.data(), c.paletteFormat, 256);
        loadTexture(e, 0, texels.data(), kSide, kSide, c.format, 3);
        quad(e, 0, 0, kSide * kTexel, kSide * kTexel, {255, 255, 255, 255});
        present(e);
        auto picture = render(e);
        expectPicture(picture, [&](int x, int y) -> std::optional<Rgba> {
            if (x >= int(kSide) * kTexel || y >= int(kSide) * kTexel) return Rgba{0, 0, 0, 0};
            // Neighbouring texels meet at these pixels, so no colour is expected there: pixels 7
            // and 8 are left out, and 9 belongs to texel 1.
            if (x % kTexel == 0 || x % kTexel == kTexel - 1 || y % kTexel == 0 || y % kTexel == kTexel - 1) return std::nullopt;
            return c.expand(c.raw(unsigned(x / kTexel), unsigned(y / kTexel)));
        }, 1, true);
    }
    // The message is evaluated only on failure, so front() is not called on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(Renderer, CompressedTextureUsesItsFourColourPalettes) {
    // Each 4x4 sub-block: two RGB565 colours and 2-bit indices, row by row.
    std::vector<std::uint8_t> texels;
    struct Sub {
        std::uint16_t c0, c1;
    };
    auto subOf = [](unsigned sx, unsigned sy) {
        // The order of the two colours selects the mode. Even sub-blocks have c0 > c1 and get two
        // blends; odd ones have c0 < c1 and get one blend and a transparent entry.
        return (sx + sy) % 2 ? Sub{0x001F, 0xF800} : Sub{std::uint16_t(0xF800 | sx << 5), std::uint16_t(0x07E0 | sy)};
    };
    auto index = [](unsigned x, unsigned y) { return (x + 2 * y) & 3; };
    for (unsigned by = 0; by < kSide; by += 8)
        for (unsigned bx = 0; bx < kSide; bx += 8)
            for (unsigned s = 0; s < 4; ++s) {
                // Sub-blocks are stored two by two within each 8 x 8 block: bx = 8, by = 0, s = 3
                // is sub-block (3, 1).
                unsigned sx = bx / 4 + s % 2, sy = by / 4 + s / 2;
                Sub sub = subOf(sx, sy);
                texels.push_back(std::uint8_t(sub.c0 >> 8)), texels.push_back(std::uint8_t(sub.c0));
                texels.push_back(std::uint8_t(sub.c1 >> 8)), texels.push_back(std::uint8_t(sub.c1));
                std::uint32_t bitsWord = 0;
                // The first texel ends in the top two bits after sixteen shifts. The rows
                // alternate 0 1 2 3 and 2 3 0 1, so the word is 0x1BB11BB1 for every sub-block.
                for (unsigned t = 0; t < 16; ++t) bitsWord = bitsWord << 2 | index(sx * 4 + t % 4, sy * 4 + t / 4);
                for (int k = 3; k >= 0; --k) texels.push_back(std::uint8_t(bitsWord >> (8 * k)));
            }
    Encoder e = screenSetup({0, 0, 0, 0});
    textureStage(e);
    loadTexture(e, 0, texels.data(), kSide, kSide, 14);
    quad(e, 0, 0, kSide * kTexel, kSide * kTexel, {255, 255, 255, 255});
    present(e);
    auto picture = render(e);
    expectPicture(picture, [&](int x, int y) -> std::optional<Rgba> {
        if (x >= int(kSide) * kTexel || y >= int(kSide) * kTexel) return Rgba{0, 0, 0, 0};
        if (x % kTexel == 0 || x % kTexel == kTexel - 1 || y % kTexel == 0 || y % kTexel == kTexel - 1) return std::nullopt;
        unsigned tx = unsigned(x / kTexel), ty = unsigned(y / kTexel);
        Sub sub = subOf(tx / 4, ty / 4);
        Rgba a = from565(sub.c0), b = from565(sub.c1);
        Rgba colours[4] = {a, b};
        for (int k = 0; k < 3; ++k) {
            // Blends the already expanded channels. Sub-block (0, 0), red and green, gives (170,
            // 85, 0) and (85, 170, 0); sub-block (1, 0), blue and red, gives (127, 0, 127) and
            // black.
            if (sub.c0 > sub.c1) colours[2][k] = (2 * a[k] + b[k]) / 3, colours[3][k] = (a[k] + 2 * b[k]) / 3;
            else colours[2][k] = (a[k] + b[k]) / 2, colours[3][k] = 0;
        }
        // Alpha is left out of the blending loop: it is 255 except for the fourth colour of the c0
        // <= c1 mode, where it is 0.
        colours[2][3] = 255, colours[3][3] = sub.c0 > sub.c1 ? 255 : 0;
        return colours[index(tx, ty)];
    }, 1, true);
}

}  // namespace
}  // namespace render_test
