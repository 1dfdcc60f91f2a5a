#include "kit/gx_layout.h"

namespace aurora::gx {

namespace {

using u32 = std::uint32_t;

u32 bits(u32 v, unsigned lo, unsigned n) { return (v >> lo) & ((1u << n) - 1); }

constexpr u32 kComponentBytes[8] = {1, 1, 2, 2, 4, 0, 0, 0};     // u8, s8, u16, s16, f32
constexpr u32 kColourBytes[8] = {2, 3, 4, 2, 3, 4, 0, 0};        // 565, 888, 888x, 4444, 6666, 8888

// Format and count fields of texture coordinate n in the three VAT words.
void texFields(const VertexFormat& f, unsigned vat, unsigned n, u32& count, u32& format) {
    static constexpr struct { std::uint8_t word, cnt, fmt; } kTex[8] = {
        {0, 21, 22}, {1, 0, 1}, {1, 9, 10}, {1, 18, 19}, {1, 27, 28}, {2, 5, 6}, {2, 14, 15}, {2, 23, 24}};
    const u32 words[3] = {f.vatA[vat], f.vatB[vat], f.vatC[vat]};
    count = bits(words[kTex[n].word], kTex[n].cnt, 1);
    format = bits(words[kTex[n].word], kTex[n].fmt, 3);
}

// Adds one attribute of VCD type `type`: its direct bytes, or `indices` indices into `array`.
void add(VertexLayout& l, u32 type, u32 directBytes, unsigned array, u32 elementSize, unsigned indices = 1) {
    if (type == kAttrDirect) {
        l.size += directBytes;
    } else if (type != kAttrNone) {
        const std::uint8_t width = type == kAttrIndex8 ? 1 : 2;
        for (unsigned k = 0; k < indices; ++k) {
            l.indexed[l.indexedCount++] = {static_cast<std::uint16_t>(l.size), width, static_cast<std::uint8_t>(array),
                                           elementSize};
            l.size += width;
        }
    }
}

}  // namespace

VertexLayout vertexLayout(const VertexFormat& f, unsigned vat) {
    VertexLayout l;
    const u32 lo = f.vcdLo, hi = f.vcdHi, a = f.vatA[vat & 7];
    l.matrixIndices = bits(lo, 0, 1);                                        // position/normal
    for (unsigned t = 0; t < 8; ++t) l.matrixIndices += bits(lo, 1 + t, 1);  // texture matrices
    l.size = l.matrixIndices;
    l.positionType = bits(lo, 9, 2);
    const u32 position = (bits(a, 0, 1) ? 3 : 2) * kComponentBytes[bits(a, 1, 3)];
    add(l, l.positionType, position, kArrayPosition, position);
    // The normal-binormal-tangent form has 9 components; with three indices each index
    // reaches one element of the normal array, counted here at its full 9 components.
    const bool nbt = bits(a, 9, 1), threeIndices = bits(a, 31, 1);
    const u32 normal = (nbt ? 9 : 3) * kComponentBytes[bits(a, 10, 3)];
    add(l, bits(lo, 11, 2), normal, kArrayNormal, normal, nbt && threeIndices ? 3 : 1);
    add(l, bits(lo, 13, 2), kColourBytes[bits(a, 14, 3)], kArrayColour0, kColourBytes[bits(a, 14, 3)]);
    add(l, bits(lo, 15, 2), kColourBytes[bits(a, 18, 3)], kArrayColour0 + 1, kColourBytes[bits(a, 18, 3)]);
    for (unsigned t = 0; t < 8; ++t) {
        u32 count, format;
        texFields(f, vat & 7, t, count, format);
        const u32 bytes = (count ? 2 : 1) * kComponentBytes[format];
        add(l, bits(hi, 2 * t, 2), bytes, kArrayTexCoord0 + t, bytes);
    }
    return l;
}

}  // namespace aurora::gx
