/*
 * Decodes console textures, stored as fixed-size blocks of texels, into rows of 32-bit R, G, B, A
 * pixels. blockOf gives the block shape that both the size calculation and the decoding depend on.
 * Intensity and palette formats are unpacked here through walkBlocks with one small function per
 * format; the others go to rt::decodeGxTexels.
 */
#include "kit/gl/texels.h"

#include "runtime/assets/gvr.h"

namespace aurora::gl {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Width and height are in texels, bytes is the storage of the whole block.
struct Block {
    u32 width, height, bytes;
};

bool blockOf(u32 format, Block& b) {
    switch (format) {
        case 0: case 8: case 14: b = {8, 8, 32}; return true;    // I4, C4, CMPR
        case 1: case 2: case 9: b = {8, 4, 32}; return true;     // I8, IA4, C8
        case 3: case 4: case 5: case 10: b = {4, 4, 32}; return true;   // IA8, RGB565, RGB5A3, C14X2
        case 6: b = {4, 4, 64}; return true;                      // RGBA8
        default: return false;
    }
}

// The channels are not masked, so each must already be within 0 to 255 or it spills into the next.
u32 pack(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }   // bytes R, G, B, A in memory

u32 paletteEntry(const Palette& p, u32 index) {
    // An index past the palette gives transparent black instead of a read beyond its data.
    if (index >= p.entries) return 0;
    const u32 v = u32{p.data[2 * index]} << 8 | p.data[2 * index + 1];
    switch (p.format) {
        case 0: return pack(v & 0xFF, v & 0xFF, v & 0xFF, v >> 8);   // IA8: alpha, intensity
        case 1: {
            auto c = rt::rgb565ToRgba(static_cast<std::uint16_t>(v));
            return pack(c[0], c[1], c[2], 255);
        }
        default: {   // RGB5A3
            if (v & 0x8000) {
                // Repeats the top bits below, so 31 becomes 248 | 7 = 255 and 0 stays 0.
                auto five = [](u32 x) { return x << 3 | x >> 2; };
                return pack(five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31), 255);
            }
            // With the top bit clear the colours have four bits, where times 17 maps 15 to 255,
            // and alpha has three: 5 becomes 160 | 20 | 2 = 182.
            const u32 a = v >> 12 & 7;
            return pack((v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17, a << 5 | a << 2 | a >> 1);
        }
    }
}

// Texel t (0-based within its block, row by row) of the formats decoded here.
template <typename Texel>
void walkBlocks(const u8* data, u32 width, u32 height, const Block& b, std::vector<u32>& out, Texel texel) {
    // Rounded up, as partly used blocks are stored whole: a width of 10 in 8-wide blocks takes two
    // across.
    const u32 across = (width + b.width - 1) / b.width, down = (height + b.height - 1) / b.height;
    for (u32 by = 0; by < down; ++by)
        for (u32 bx = 0; bx < across; ++bx) {
            const u8* block = data + (u64{by} * across + bx) * b.bytes;
            for (u32 y = 0; y < b.height; ++y)
                for (u32 x = 0; x < b.width; ++x) {
                    const u32 px = bx * b.width + x, py = by * b.height + y;
                    const u32 t = y * b.width + x;
                    // Edge blocks carry padding outside the picture, which must be skipped. At
                    // width 10, columns 10 to 15 would otherwise land in the next row.
                    if (px < width && py < height) out[u64{py} * width + px] = texel(block, t);
                }
        }
}

}  // namespace

bool isPaletteFormat(u32 format) { return format >= 8 && format <= 10; }

// Counts whole blocks, so a 10 x 10 I4 texture takes 2 * 2 * 32 = 128 bytes. An unknown format
// gives 0.
u64 textureBytes(u32 format, u32 width, u32 height) {
    Block b;
    if (!blockOf(format, b)) return 0;
    return u64{(width + b.width - 1) / b.width} * ((height + b.height - 1) / b.height) * b.bytes;
}

// No length is passed, so data must hold at least textureBytes(format, width, height) bytes.
bool decodeTexels(u32 format, const u8* data, u32 width, u32 height, const Palette& palette, std::vector<u32>& out) {
    Block b;
    if (!data || !blockOf(format, b) || width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return false;
    // Checked before out is touched, so a refusal here or above leaves its old contents.
    if (isPaletteFormat(format) && (!palette.data || palette.entries == 0 || palette.format > 2)) return false;
    out.assign(u64{width} * height, 0);
    switch (format) {
        case 0:   // I4: two texels a byte, the high nibble first
            walkBlocks(data, width, height, b, out, [](const u8* p, u32 t) {
                const u32 i = (p[t / 2] >> (t & 1 ? 0 : 4) & 15) * 17;
                return pack(i, i, i, i);
            });
            return true;
        case 1:   // I8: the console's alpha is the intensity too
            walkBlocks(data, width, height, b, out, [](const u8* p, u32 t) { return pack(p[t], p[t], p[t], p[t]); });
            return true;
        case 2:   // IA4: alpha in the high nibble, intensity in the low
            walkBlocks(data, width, height, b, out, [](const u8* p, u32 t) {
                const u32 a = (p[t] >> 4) * 17, i = (p[t] & 15) * 17;
                return pack(i, i, i, a);
            });
            return true;
        case 8:
            walkBlocks(data, width, height, b, out, [&](const u8* p, u32 t) {
                return paletteEntry(palette, p[t / 2] >> (t & 1 ? 0 : 4) & 15);
            });
            return true;
        case 9:
            walkBlocks(data, width, height, b, out, [&](const u8* p, u32 t) { return paletteEntry(palette, p[t]); });
            return true;
        case 10:
            walkBlocks(data, width, height, b, out, [&](const u8* p, u32 t) {
                // The index is a big-endian 16-bit value of which only the low 14 bits count.
                return paletteEntry(palette, (u32{p[2 * t]} << 8 | p[2 * t + 1]) & 0x3FFF);
            });
            return true;
        default: {
            rt::GvrTexture picture;
            // A failure here returns with out already resized and zeroed, so callers must go by
            // the result, not by the vector's size.
            if (!rt::decodeGxTexels(static_cast<u8>(format), data, textureBytes(format, width, height),
                                    static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), picture))
                return false;
            out = std::move(picture.pixels);
            return true;
        }
    }
}

}  // namespace aurora::gl
