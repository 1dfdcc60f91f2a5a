/*
 * Turns big-endian GX texel blocks into row-ordered RGBA8 pictures and finds such pictures in a
 * byte buffer. decodeGvrTextures scans for tags, bounds each chunk and hands its texels to
 * decodeGxTexels. That function looks the format up in kFormats, checks that enough blocks are
 * present, then lets the format's decoder fill one BlockTexels at a time and copies the part
 * inside the picture. The decoders do no bounds checks of their own, so the length check must come
 * before the first decode call.
 */
#include "runtime/assets/gvr.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace rt {

namespace {

constexpr std::size_t kChunkHeader = 16;   // tag, length, 3 bytes, format, width, height

using Texel = std::array<std::uint8_t, 4>;
using BlockTexels = std::array<Texel, 64>;   // one block's texels, row by row

// The top bits are repeated in the free low bits, so 0 stays 0 and the largest value reaches 255:
// 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
constexpr std::uint8_t expand5(unsigned v) { return std::uint8_t(v << 3 | v >> 2); }
constexpr std::uint8_t expand6(unsigned v) { return std::uint8_t(v << 2 | v >> 4); }
constexpr std::uint8_t expand4(unsigned v) { return std::uint8_t(v * 17); }
constexpr std::uint8_t expand3(unsigned v) { return std::uint8_t(v << 5 | v << 2 | v >> 1); }

// The top bit picks the layout: set means 5 bits per colour and opaque, clear means 3 bits of
// alpha and 4 per colour. 0x3F00 has alpha 3 and red 15, giving 255, 0, 0, 109.
Texel rgb5a3ToRgba(std::uint16_t c) {
    if (c & 0x8000) return {expand5(c >> 10 & 31), expand5(c >> 5 & 31), expand5(c & 31), 255};
    return {expand4(c >> 8 & 15), expand4(c >> 4 & 15), expand4(c & 15), expand3(c >> 12 & 7)};
}

void decodeI8(const std::uint8_t* b, BlockTexels& t) {
    for (int i = 0; i < 32; ++i) t[i] = {b[i], b[i], b[i], 255};
}
// Alpha is the first byte of each pair and intensity the second.
void decodeIA8(const std::uint8_t* b, BlockTexels& t) {
    for (int i = 0; i < 16; ++i) t[i] = {b[2 * i + 1], b[2 * i + 1], b[2 * i + 1], b[2 * i]};
}
void decodeRGB565(const std::uint8_t* b, BlockTexels& t) {
    for (int i = 0; i < 16; ++i) t[i] = rgb565ToRgba(makeBe16(b[2 * i], b[2 * i + 1]));
}
void decodeRGB5A3(const std::uint8_t* b, BlockTexels& t) {
    for (int i = 0; i < 16; ++i) t[i] = rgb5a3ToRgba(makeBe16(b[2 * i], b[2 * i + 1]));
}
// Pairs alpha, red for the 16 texels, then pairs green, blue.
void decodeRGBA8(const std::uint8_t* b, BlockTexels& t) {
    for (int i = 0; i < 16; ++i) t[i] = {b[2 * i + 1], b[32 + 2 * i], b[32 + 2 * i + 1], b[2 * i]};
}
// Four 4 x 4 sub-blocks (top left, top right, bottom left, bottom right) of two RGB565
// colours and sixteen 2-bit palette indices, the first texel in the top bits.
void decodeCMPR(const std::uint8_t* b, BlockTexels& t) {
    for (int sub = 0; sub < 4; ++sub, b += 8) {
        std::uint16_t c0 = makeBe16(b[0], b[1]), c1 = makeBe16(b[2], b[3]);
        Texel pal[4] = {rgb565ToRgba(c0), rgb565ToRgba(c1), {}, {}};
        for (int ch = 0; ch < 3; ++ch) {
            unsigned a = pal[0][ch], z = pal[1][ch];
            // The raw 16-bit values are compared, not the expanded colours. For end values 255 and
            // 0 the four-colour case gives 170 and 85; the other case gives 127 for index 2 and
            // leaves index 3 black with alpha 0.
            if (c0 > c1) {
                pal[2][ch] = std::uint8_t((2 * a + z) / 3);
                pal[3][ch] = std::uint8_t((a + 2 * z) / 3);
            } else {
                pal[2][ch] = std::uint8_t((a + z) / 2);
            }
        }
        pal[2][3] = 255;
        pal[3][3] = c0 > c1 ? 255 : 0;
        std::uint32_t indices = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
        int x0 = (sub & 1) * 4, y0 = (sub >> 1) * 4;
        // The target rows are 8 texels wide, whatever the sub-block. In sub-block 1, k = 5 is row
        // 1, column 1, so it lands at 8 + 4 + 1 = 13 and reads its index from bits 21 and 20.
        for (int k = 0; k < 16; ++k) t[(y0 + k / 4) * 8 + x0 + k % 4] = pal[indices >> (30 - 2 * k) & 3];
    }
}

// blockBytes is both the step to the next block and the amount decode reads, and blockWidth times
// blockHeight may not exceed the 64 entries of BlockTexels.
struct FormatInfo {
    std::uint8_t format;
    int blockWidth, blockHeight, blockBytes;
    void (*decode)(const std::uint8_t*, BlockTexels&);
};

constexpr FormatInfo kFormats[] = {
    {std::uint8_t(GxTexFormat::I8), 8, 4, 32, decodeI8},
    {std::uint8_t(GxTexFormat::IA8), 4, 4, 32, decodeIA8},
    {std::uint8_t(GxTexFormat::RGB565), 4, 4, 32, decodeRGB565},
    {std::uint8_t(GxTexFormat::RGB5A3), 4, 4, 32, decodeRGB5A3},
    {std::uint8_t(GxTexFormat::RGBA8), 4, 4, 64, decodeRGBA8},
    {std::uint8_t(GxTexFormat::CMPR), 8, 8, 32, decodeCMPR},
};

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::array<std::uint8_t, 4> rgb565ToRgba(std::uint16_t c) {
    return {expand5(c >> 11), expand6(c >> 5 & 63), expand5(c & 31), 255};
}

bool decodeGxTexels(std::uint8_t format, const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                    std::int32_t height, GvrTexture& out) {
    out = {};
    const FormatInfo* info = nullptr;
    for (const FormatInfo& f : kFormats)
        if (f.format == format) info = &f;
    if (!info) return false;
    // This comes after the format lookup, so an unknown format fails even for an empty picture.
    if (width <= 0 || height <= 0) {
        out.width = width;
        out.height = height;
        return true;
    }
    // Edge blocks are stored whole; every block must be there before anything is allocated.
    std::uint64_t blocksX = (std::uint64_t(width) + info->blockWidth - 1) / info->blockWidth;
    std::uint64_t blocksY = (std::uint64_t(height) + info->blockHeight - 1) / info->blockHeight;
    // Dividing the length avoids multiplying the block count by the block size. A 10 x 5 CMPR
    // picture needs 2 x 1 blocks, so at least 64 bytes.
    if (blocksX * blocksY > length / info->blockBytes) return false;   // each factor below 2^31

    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    BlockTexels texels;
    const std::uint8_t* block = data;
    for (std::uint64_t by = 0; by < blocksY; ++by)
        for (std::uint64_t bx = 0; bx < blocksX; ++bx, block += info->blockBytes) {
            info->decode(block, texels);
            for (int ty = 0; ty < info->blockHeight; ++ty) {
                std::uint64_t y = by * info->blockHeight + ty;
                if (y >= std::uint64_t(height)) break;
                for (int tx = 0; tx < info->blockWidth; ++tx) {
                    std::uint64_t x = bx * info->blockWidth + tx;
                    if (x >= std::uint64_t(width)) break;
                    // Copying bytes keeps R, G, B, A in memory order on hosts of either
                    // endianness.
                    std::memcpy(&out.pixels[y * width + x], texels[ty * info->blockWidth + tx].data(), 4);
                }
            }
        }
    return true;
}

bool startsAsGvrArchive(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return false;
    const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
    return tag == "GVMH" || tag == "GBIX" || tag == "GCIX" || tag == "GVRT";
}

std::vector<GvrTexture> decodeGvrTextures(std::span<const std::uint8_t> archive) {
    std::vector<GvrTexture> textures;
    // The size test must come first, since the unsigned subtraction would wrap on a buffer shorter
    // than a header.
    for (std::size_t p = 0; archive.size() >= kChunkHeader && p <= archive.size() - kChunkHeader;) {
        const std::uint8_t* c = archive.data() + p;
        if (std::memcmp(c, "GVRT", 4) != 0) {
            ++p;
            continue;
        }
        // The chunk's little-endian length counts the bytes after it; texels are read only
        // inside the chunk, and never past the buffer.
        std::uint64_t end = std::min<std::uint64_t>(archive.size(), std::uint64_t(p) + 8 + le32(c + 4));
        std::int32_t width = makeBe16(c[12], c[13]), height = makeBe16(c[14], c[15]);
        // The entry is added before any check, so a chunk that fails still takes its place in the
        // list.
        GvrTexture& t = textures.emplace_back();
        bool sized = width >= 1 && width <= kGvrMaxSide && height >= 1 && height <= kGvrMaxSide;
        std::uint64_t data = p + kChunkHeader;
        // A length below 8 puts end before the texels; testing that first keeps end - data from
        // wrapping into a huge length.
        if (!sized || end < data || !decodeGxTexels(c[11], c + kChunkHeader, end - data, width, height, t)) t = {};
        // Only the tag is skipped, not the chunk, so a wrong length cannot hide the tags that
        // follow.
        p += 4;
    }
    return textures;
}

}  // namespace rt
