// The layout of one vertex as the VCD and VAT registers give it: its size, the bytes before
// the position, and every attribute read through an index into a vertex array.
#pragma once
#include <cstdint>

namespace aurora::gx {

// The CP registers that give a draw's vertex layout.
struct VertexFormat {
    std::uint32_t vcdLo = 0, vcdHi = 0;
    std::uint32_t vatA[8] = {}, vatB[8] = {}, vatC[8] = {};
};

// VCD attribute types (two bits each).
inline constexpr std::uint32_t kAttrNone = 0, kAttrDirect = 1, kAttrIndex8 = 2, kAttrIndex16 = 3;

// Vertex arrays: 0 position, 1 normal, 2 and 3 colours, 4-11 texture coordinates 0-7.
inline constexpr unsigned kArrayPosition = 0, kArrayNormal = 1, kArrayColour0 = 2, kArrayTexCoord0 = 4;

struct IndexedAttribute {
    std::uint16_t offset;      // of the index inside the vertex
    std::uint8_t width;        // 1 or 2 bytes, big-endian
    std::uint8_t array;
    std::uint32_t elementSize; // bytes one index reaches in its array
};

struct VertexLayout {
    std::uint32_t size = 0;
    std::uint32_t matrixIndices = 0;   // one byte each, before the position
    std::uint32_t positionType = kAttrNone;
    unsigned indexedCount = 0;
    // Position 1, normal up to 3, colours 2, texture coordinates 8.
    IndexedAttribute indexed[14] = {};
};

// The layout of a vertex of the format with that VAT index (0-7), attributes in the
// console's order.
VertexLayout vertexLayout(const VertexFormat& format, unsigned vat);

}  // namespace aurora::gx
