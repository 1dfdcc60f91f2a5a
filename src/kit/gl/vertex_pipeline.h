// The console's vertex path done on the CPU: vertex loading from the VCD and VAT (direct and
// indexed attributes, every component type and fraction), the XF position, normal and
// texture matrices, the projection and viewport, the two colour channels with their lights,
// and texture coordinate generation. Draws come out as plain triangle, line or point lists
// of host vertices in OpenGL clip space, so draws of one state merge into one GL call.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "kit/gl/gx_state.h"

namespace aurora::gl {

inline constexpr unsigned kTexCoords = 8;

// Host vertices are records of floats: the clip position (4), the two colours as RGBA8 bytes
// (the room of 2 floats), then as many texture coordinates (s, t, q) as the draw's program
// reads, so a draw passes on only what its pixels use.
inline constexpr u32 kVertexHeadFloats = 6;
inline constexpr u32 vertexFloats(unsigned coords) { return kVertexHeadFloats + 3 * coords; }

// A run of host vertex records.
struct VertexRecords {
    float* base;
    u32 stride;   // floats a record
    float* clip(u32 v) const { return base + u64{v} * stride; }
    u8* colour(u32 v, unsigned k) const { return reinterpret_cast<u8*>(base + u64{v} * stride + 4) + 4 * k; }
    float* tex(u32 v, unsigned t) const { return base + u64{v} * stride + kVertexHeadFloats + 3 * t; }
};

// Wide lines are drawn as triangles that are never culled.
enum class Topology : u8 { Triangles, Lines, Points, WideLines };

// The GX primitive of a draw opcode's bits 3-7 (0x80 >> 3 = quads ... 0xB8 >> 3 = points),
// with lines wider than a pixel as wide lines.
Topology topologyOf(u8 primitive, float lineWidth);

// Where the console's screen lands in the target: its size in console pixels, and the
// placement of a screen position (x' = x * xScale + xOffset, y likewise) that a widened
// target gives the draws of each widescreen mode.
struct ScreenMap {
    float width = 640, height = 480;
    float xScale = 1, xOffset = 0, yScale = 1, yOffset = 0;
    float lineWidth = 1;   // console pixels
};

// Appends the draw's vertex records with `coords` texture coordinates each (those past the
// generated ones zero) to `vertices`, and indices that list them in its topology (quads,
// strips and fans become triangles), counted from `first`, the number of records before
// the draw's in its batch. The screen map takes the viewport to clip space. Empty on
// success, else why the draw is skipped (nothing was appended).
std::string loadDraw(const GxState& state, u8 primitive, u8 vat, u16 count, std::span<const u8> data,
                     const ScreenMap& screen, unsigned coords, std::vector<float>& vertices, u32 first,
                     std::vector<u32>& indices);

}  // namespace aurora::gl
