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

struct HostVertex {
    float clip[4];
    float colour[2][4];
    float tex[kTexCoords][3];   // s, t, q
};

enum class Topology : u8 { Triangles, Lines, Points };

// The GX primitive of a draw opcode's bits 3-7 (0x80 >> 3 = quads ... 0xB8 >> 3 = points).
Topology topologyOf(u8 primitive);

// Appends the draw's vertices, and indices into `vertices` that list them in its topology
// (quads, strips and fans become triangles). The EFB size maps the viewport to clip space.
// Empty on success, else why the draw is skipped (nothing was appended).
std::string loadDraw(const GxState& state, u8 primitive, u8 vat, u16 count, std::span<const u8> data,
                     float efbWidth, float efbHeight, std::vector<HostVertex>& vertices, std::vector<u32>& indices);

}  // namespace aurora::gl
