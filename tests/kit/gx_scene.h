// GX scenes written with the test encoder: a 640 x 480 screen-space set-up, vertices of
// one format, quads, textures and palettes through the kit's extension commands.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>

#include "kit/gx_encoder.h"

namespace render_test {

using aurora::gx::Encoder;
using Rgba = std::array<int, 4>;

inline constexpr int kWidth = 640, kHeight = 480;

// Vertex format 0: direct float xyz position and RGBA8 colour 0; format 1 adds direct float
// st texture coordinates 0.
inline void vertexFormats(Encoder& e) {
    e.cp(0x50, 1u << 9 | 1u << 13 | 1u << 15);   // VCD: position, colour 0, colour 1 direct
    e.cp(0x60, 1);                                  // texture coordinate 0 direct
    e.cp(0x70, 1 | 4u << 1 | 1u << 13 | 5u << 14 | 1u << 17 | 5u << 18 | 1u << 21 | 4u << 22);
}

// A TEV stage's colour and alpha combiner words (register 0xC0 + 2 stage and + 1).
inline std::uint32_t colourEnv(unsigned a, unsigned b, unsigned c, unsigned d, unsigned bias = 0, unsigned sub = 0,
                               unsigned scale = 0, bool clamp = true, unsigned dest = 0) {
    return d | c << 4 | b << 8 | a << 12 | bias << 16 | sub << 18 | unsigned(clamp) << 19 | scale << 20 | dest << 22;
}
inline std::uint32_t alphaEnv(unsigned a, unsigned b, unsigned c, unsigned d, unsigned bias = 0, unsigned sub = 0,
                              unsigned scale = 0, bool clamp = true, unsigned dest = 0) {
    return d << 4 | c << 7 | b << 10 | a << 13 | bias << 16 | sub << 18 | unsigned(clamp) << 19 | scale << 20 | dest << 22;
}

// 640 x 480 screen-space drawing: orthographic projection, the viewport, identity position
// matrix 0, one colour channel from the vertex, one TEV stage passing the rasterised colour,
// blending, depth and alpha test off, the whole EFB cleared to the clear colour.
inline Encoder screenSetup(Rgba clear = {0, 0, 0, 255}) {
    Encoder e;
    vertexFormats(e);
    e.cp(0x30, 0);                                            // position matrix 0
    e.xf(0x1018, {0});
    e.xfFloats(0x000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});  // identity
    e.xfFloats(0x1020, {2.0f / kWidth, -1, -2.0f / kHeight, 1, -1, -1});   // depth = -z
    e.xf(0x1026, {1});                                        // orthographic
    e.xfFloats(0x101A, {320, -240, 16777215, 342 + 320, 342 + 240, 16777215});
    e.xf(0x1009, {1});                                        // one colour channel
    e.xf(0x100E, {1, 1, 1, 1});                               // colours and alphas from the vertex, unlit
    e.xf(0x103F, {0});
    e.bp(0x00, 1u << 4);                                      // GEN_MODE: one channel, one stage
    e.bp(0x28, 0 | 7u << 19);                                 // stage 0: colour 0, no texture
    e.bp(0xC0, colourEnv(15, 15, 15, 10));                    // ras colour
    e.bp(0xC1, alphaEnv(7, 7, 7, 5));                         // ras alpha
    for (unsigned i = 0; i < 8; ++i) e.bp(0xF6 + i, (i & 1) ? (2 | 3 << 2) : (0 | 1 << 2));   // identity swaps
    e.bp(0xF3, 7u << 16 | 7u << 19);                          // alpha test passes
    e.bp(0x40, 0);                                            // no depth
    e.bp(0x41, 0x18);                                         // colour and alpha updates, no blend
    e.bp(0x20, 342 | 342 << 12);
    e.bp(0x21, (342 + 479) | (342 + 639) << 12);
    e.bp(0x59, 171 | 171 << 10);
    // Clear: copy the whole EFB to a texture with the clear bit.
    e.bp(0x4F, std::uint32_t(clear[3]) << 8 | std::uint32_t(clear[0]));
    e.bp(0x50, std::uint32_t(clear[1]) << 8 | std::uint32_t(clear[2]));
    e.bp(0x51, 0xFFFFFF);
    e.bp(0x49, 0);
    e.bp(0x4A, (kWidth - 1) | (kHeight - 1) << 10);
    e.bp(0x40, 0x10);   // depth updates on for the clear
    e.bp(0x52, 1u << 11 | 1u << 14);   // display copy with clear: a blank EFB
    e.bp(0x40, 0);
    return e;
}

struct V {
    float x, y, z;
    Rgba c;
    float s = 0, t = 0;
    Rgba c1 = {0, 0, 0, 0};
};

// Vertex of format 0 (or 1 with texture coordinates, as vertexFormats sets both up).
inline void vertex(Encoder& e, const V& v) {
    e.f32(v.x).f32(v.y).f32(v.z);
    for (int k : v.c) e.u8(static_cast<std::uint32_t>(k));
    for (int k : v.c1) e.u8(static_cast<std::uint32_t>(k));
    e.f32(v.s).f32(v.t);
}

inline void draw(Encoder& e, aurora::gx::Primitive p, std::initializer_list<V> vs) {
    e.begin(p, 0, static_cast<std::uint16_t>(vs.size()));
    for (const V& v : vs) vertex(e, v);
}

// The EFB shown: a display copy of the whole EFB.
inline void present(Encoder& e) {
    e.bp(0x49, 0);
    e.bp(0x4A, (kWidth - 1) | (kHeight - 1) << 10);
    e.bp(0x52, 1u << 14);
}

}  // namespace render_test

namespace render_test {

// Texturing through map 0: texture coordinate 0 generated from the vertex's st through the
// identity at matrix 0, and stage 0 taking the texture's colour and alpha.
inline void textureStage(Encoder& e) {
    e.xf(0x103F, {1});
    e.xf(0x1040, {5u << 7});          // regular, from texture coordinate 0, ST
    e.bp(0x00, 1 | 1u << 4);          // one texture coordinate, one channel, one stage
    e.bp(0x28, 1u << 6 | 7u << 19);   // stage 0: map 0, coordinate 0, enabled, colour 0
    e.bp(0xC0, colourEnv(15, 15, 15, 8));
    e.bp(0xC1, alphaEnv(7, 7, 7, 4));
    e.bp(0x80, 0);                    // clamp, nearest
    e.bp(0x84, 0);
}

inline void put64(Encoder& e, const void* p) {
    const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    e.u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v));
}

inline void loadTexture(Encoder& e, unsigned map, const void* texels, unsigned w, unsigned h, unsigned format,
                        unsigned palette = 0) {
    e.u8(0x50).u16(0x30).u8(map);
    put64(e, texels);
    e.u32(w).u32(h).u32(format).u32(palette).u8(0).u32(0).u32(0);
}

inline void loadPalette(Encoder& e, unsigned index, const void* entries, unsigned format, unsigned count) {
    e.u8(0x50).u16(0x31).u8(index);
    put64(e, entries);
    e.u32(format).u16(count).u32(0).u32(0);
}

// A screen quad from (x0, y0) to (x1, y1) in one colour, texture coordinates 0..1.
inline void quad(Encoder& e, float x0, float y0, float x1, float y1, Rgba c, float z = 0) {
    draw(e, aurora::gx::kQuads,
         {{x0, y0, z, c, 0, 0}, {x1, y0, z, c, 1, 0}, {x1, y1, z, c, 1, 1}, {x0, y1, z, c, 0, 1}});
}

}  // namespace render_test
