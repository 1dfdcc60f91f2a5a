// GX texel decoding and the scan of a texture archive for its GVRT chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/assets/gvr.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const rt::GvrTexture& t, int x, int y) {
    Rgba p;
    std::memcpy(p.data(), &t.pixels[std::size_t(y) * t.width + x], 4);
    return p;
}

void putBe16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v); }

// One GVRT chunk: tag, little-endian length of what follows it, the format and the size.
Bytes chunk(std::uint8_t format, std::uint16_t width, std::uint16_t height, const Bytes& texels) {
    Bytes c = {'G', 'V', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, format, 0, 0, 0, 0};
    std::uint32_t length = std::uint32_t(8 + texels.size());
    for (int i = 0; i < 4; ++i) c[4 + i] = std::uint8_t(length >> (8 * i));
    putBe16(&c[12], width);
    putBe16(&c[14], height);
    c.insert(c.end(), texels.begin(), texels.end());
    return c;
}

TEST(GxTexels, ColourExpansions) {
    EXPECT_EQ(rt::rgb565ToRgba(0xF800), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(rt::rgb565ToRgba(0x07E0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(rt::rgb565ToRgba(0x001F), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(rt::rgb565ToRgba(0x8410), (Rgba{132, 130, 132, 255}));   // 16 -> 132, 32 -> 130
    EXPECT_EQ(rt::makeBe16(0x12, 0x34), 0x1234);

    // RGB5A3 through one 4 x 4 block whose texels run 0x6FFF, 0x7FFF, 0x8000, 0xFFFF, then
    // alpha 0 to 7 over 4-4-4 grey 0x0888.
    Bytes block(32);
    std::uint16_t words[16] = {0x6FFF, 0x7FFF, 0x8000, 0xFFFF};
    for (int a = 0; a < 8; ++a) words[4 + a] = std::uint16_t(a << 12 | 0x888);
    words[12] = 0xFC1F;   // 5-5-5 magenta
    for (int i = 0; i < 16; ++i) putBe16(&block[2 * i], words[i]);
    rt::GvrTexture t;
    ASSERT_TRUE(rt::decodeGxTexels(5, block.data(), block.size(), 4, 4, t));
    EXPECT_EQ(pixel(t, 0, 0), (Rgba{255, 255, 255, 219}));
    EXPECT_EQ(pixel(t, 1, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(t, 2, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(t, 3, 0), (Rgba{255, 255, 255, 255}));
    const std::uint8_t alphas[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int a = 0; a < 8; ++a) EXPECT_EQ(pixel(t, a % 4, 1 + a / 4), (Rgba{136, 136, 136, alphas[a]})) << a;
    EXPECT_EQ(pixel(t, 0, 3), (Rgba{255, 0, 255, 255}));
}

TEST(GxTexels, BlockLayouts) {
    // I8: 8 x 4 blocks; a picture 4 wide keeps the first half of each block row.
    Bytes i8(64);
    for (int i = 0; i < 64; ++i) i8[i] = std::uint8_t(i * 3);
    rt::GvrTexture t;
    ASSERT_TRUE(rt::decodeGxTexels(1, i8.data(), i8.size(), 4, 8, t));
    EXPECT_EQ(pixel(t, 3, 0), (Rgba{9, 9, 9, 255}));
    EXPECT_EQ(pixel(t, 0, 1), (Rgba{24, 24, 24, 255}));      // byte 8: the block's second row
    EXPECT_EQ(pixel(t, 0, 4), (Rgba{96, 96, 96, 255}));      // byte 32: the second block
    EXPECT_EQ(pixel(t, 3, 7), (Rgba{177, 177, 177, 255}));   // byte 59

    // IA8: alpha first, then intensity.
    Bytes ia8(32);
    ia8[6] = 0x40, ia8[7] = 0xC0;
    ASSERT_TRUE(rt::decodeGxTexels(3, ia8.data(), ia8.size(), 4, 4, t));
    EXPECT_EQ(pixel(t, 3, 0), (Rgba{0xC0, 0xC0, 0xC0, 0x40}));

    // RGBA8: pairs alpha, red for the 16 texels, then green, blue.
    Bytes rgba8(64);
    rgba8[2 * 5] = 0x11, rgba8[2 * 5 + 1] = 0x22, rgba8[32 + 2 * 5] = 0x33, rgba8[32 + 2 * 5 + 1] = 0x44;
    ASSERT_TRUE(rt::decodeGxTexels(6, rgba8.data(), rgba8.size(), 4, 4, t));
    EXPECT_EQ(pixel(t, 1, 1), (Rgba{0x22, 0x33, 0x44, 0x11}));

    // RGB565 of 6 x 6: 2 x 2 blocks, left to right then top to bottom; 96 bytes are too few.
    Bytes rgb(128);
    for (int b = 0; b < 4; ++b) putBe16(&rgb[32 * b], std::uint16_t(0x0841 * (b + 1)));   // first texel of each
    ASSERT_TRUE(rt::decodeGxTexels(4, rgb.data(), rgb.size(), 6, 6, t));
    EXPECT_EQ(t.pixels.size(), 36u);
    EXPECT_EQ(pixel(t, 0, 0), rt::rgb565ToRgba(0x0841));
    EXPECT_EQ(pixel(t, 4, 0), rt::rgb565ToRgba(0x0841 * 2));
    EXPECT_EQ(pixel(t, 0, 4), rt::rgb565ToRgba(0x0841 * 3));
    EXPECT_EQ(pixel(t, 4, 4), rt::rgb565ToRgba(0x0841 * 4));
    EXPECT_FALSE(rt::decodeGxTexels(4, rgb.data(), 96, 6, 6, t));
    EXPECT_TRUE(t.pixels.empty());
    EXPECT_EQ(t.width, 0);

    // Nothing to decode, unsupported formats.
    EXPECT_TRUE(rt::decodeGxTexels(4, nullptr, 0, 0, 16, t));
    EXPECT_TRUE(t.pixels.empty());
    for (std::uint8_t format : {0, 2, 8, 9, 10, 7, 255}) EXPECT_FALSE(rt::decodeGxTexels(format, rgb.data(), rgb.size(), 4, 4, t));
    // A huge picture needs far more data than there is: refused before allocating.
    EXPECT_FALSE(rt::decodeGxTexels(6, rgba8.data(), rgba8.size(), 0x7FFFFFFF, 0x7FFFFFFF, t));
}

TEST(GxTexels, Cmpr) {
    // Four sub-blocks: four-colour (c0 > c1), three-colour with transparent index 3 (c0 == c1),
    // and two more with a row of each index.
    Bytes block(32);
    auto sub = [&](int n, std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
        putBe16(&block[8 * n], c0);
        putBe16(&block[8 * n + 2], c1);
        for (int i = 0; i < 4; ++i) block[8 * n + 4 + i] = std::uint8_t(indices >> (24 - 8 * i));
    };
    sub(0, 0xF800, 0x001F, 0x1BE4E41B);   // rows: 0 1 2 3 | 3 2 1 0 | 3 2 1 0 | 0 1 2 3
    sub(1, 0x07E0, 0x07E0, 0xFFFFFFFF);   // all index 3
    sub(2, 0x001F, 0xF800, 0x55555555);   // all index 1: colour 1
    sub(3, 0x0000, 0xFFFF, 0xAAAAAAAA);   // all index 2, three-colour: the mean
    rt::GvrTexture t;
    ASSERT_TRUE(rt::decodeGxTexels(14, block.data(), block.size(), 8, 8, t));
    EXPECT_EQ(pixel(t, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(t, 1, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(t, 2, 0), (Rgba{170, 0, 85, 255}));   // (2 x 255 + 0) / 3, (0 + 255) / 3
    EXPECT_EQ(pixel(t, 3, 0), (Rgba{85, 0, 170, 255}));
    EXPECT_EQ(pixel(t, 0, 1), (Rgba{85, 0, 170, 255}));
    EXPECT_EQ(pixel(t, 4, 0), (Rgba{0, 0, 0, 0}));        // top right: transparent black
    EXPECT_EQ(pixel(t, 7, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(t, 0, 4), (Rgba{255, 0, 0, 255}));    // bottom left
    EXPECT_EQ(pixel(t, 7, 7), (Rgba{127, 127, 127, 255}));
}

TEST(GvrArchive, ChunksInOrderWithEmptyEntriesInPlace) {
    Bytes rgb565(32);
    putBe16(&rgb565[0], 0xF800);
    Bytes archive = {'G', 'V', 'M', 'H', 1, 2, 3};   // bytes before the first chunk
    auto add = [&](const Bytes& c) { archive.insert(archive.end(), c.begin(), c.end()); };
    add(chunk(4, 4, 4, rgb565));
    add(chunk(4, 1025, 4, Bytes(1025 * 4 * 2)));   // too wide
    add(chunk(4, 0, 16, {}));                       // no width
    add(chunk(8, 8, 8, Bytes(32)));                 // C4: palette formats are not decoded
    add(chunk(4, 6, 6, Bytes(96)));                 // one block short
    add(chunk(1, 8, 4, Bytes(32, 0x80)));
    std::vector<rt::GvrTexture> t = rt::decodeGvrTextures(archive);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].width, 4);
    EXPECT_EQ(pixel(t[0], 0, 0), (Rgba{255, 0, 0, 255}));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(t[i].width, 0) << i;
        EXPECT_EQ(t[i].height, 0) << i;
        EXPECT_TRUE(t[i].pixels.empty()) << i;
    }
    EXPECT_EQ(pixel(t[5], 7, 3), (Rgba{128, 128, 128, 255}));

    EXPECT_TRUE(rt::decodeGvrTextures(Bytes{'G', 'V', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0}).empty());
    Bytes big = chunk(6, 1024, 1024, Bytes(std::size_t(1024) * 1024 * 4, 0xFF));
    t = rt::decodeGvrTextures(big);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].pixels.size(), std::size_t(1024) * 1024);
}

TEST(GvrArchive, TexelsAreReadOnlyInsideTheirChunk) {
    // The first chunk's length leaves out its last block; the bytes after it are the next
    // chunk's and must not be taken as its texels.
    Bytes first = chunk(4, 8, 4, Bytes(64, 0x11));
    std::uint32_t shortLength = 8 + 32;
    for (int i = 0; i < 4; ++i) first[4 + i] = std::uint8_t(shortLength >> (8 * i));
    first.resize(16 + 32);
    Bytes archive = first;
    Bytes second = chunk(4, 4, 4, Bytes(32, 0x22));
    archive.insert(archive.end(), second.begin(), second.end());
    std::vector<rt::GvrTexture> t = rt::decodeGvrTextures(archive);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].pixels.empty());
    EXPECT_EQ(t[1].width, 4);
    // A length reaching past the buffer is cut at its end.
    Bytes last = chunk(4, 4, 4, Bytes(32, 0x33));
    last[7] = 0x7F;
    t = rt::decodeGvrTextures(last);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].width, 4);
}

}  // namespace
