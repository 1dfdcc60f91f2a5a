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

// Left uninitialised when made: vertex loading writes whole runs of them at once.
struct HostVertex {
    HostVertex() {}
    float clip[4];
    u8 colour[2][4];   // RGBA8
    float tex[kTexCoords][3];   // s, t, q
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

// Appends the draw's vertices, and indices into `vertices` that list them in its topology
// (quads, strips and fans become triangles). The screen map takes the viewport to clip space.
// Empty on success, else why the draw is skipped (nothing was appended).
std::string loadDraw(const GxState& state, u8 primitive, u8 vat, u16 count, std::span<const u8> data,
                     const ScreenMap& screen, std::vector<HostVertex>& vertices, std::vector<u32>& indices);

}  // namespace aurora::gl
