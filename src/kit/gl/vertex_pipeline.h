// The console's vertex path done on the CPU: vertex loading from the VCD and VAT (direct and
// indexed attributes, every component type and fraction), the XF position, normal and
// texture matrices, the projection and viewport, the two colour channels with their lights,
// and texture coordinate generation. Draws come out as plain triangle, line or point lists
// of host vertices in OpenGL clip space, so draws of one state merge into one GL call.
#pragma once
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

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

// A growing array of plain values whose appended room is left unwritten: vertex records and
// indices are written once, by whoever appends them (a std::vector would zero them first).
template <class T>
class GrowBuffer {
public:
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Room for n more at the end.
    T* append(std::size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        T* p = data_.get() + size_;
        size_ += n;
        return p;
    }
    void shrink(std::size_t n) { size_ = std::min(size_, n); }

private:
    void grow(std::size_t need) {
        const std::size_t capacity = std::max(need, capacity_ * 2);
        auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
        if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
        data_ = std::move(bigger), capacity_ = capacity;
    }
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// The bytes one vertex takes as the loader reads the format of the VCD words and one format's
// three VAT words, for a check of another reader's vertex layout.
u32 loaderVertexSize(u32 vcdLo, u32 vcdHi, u32 vatA, u32 vatB, u32 vatC);

// Loads draws into host vertices. What draws of one format and one transform set-up share is
// worked out once and kept: the vertex format compiled into reads (again when its CP
// registers change), the transform's set-up (again when the screen map changes or after
// transformChanged), and the room the vertices decode into.
class VertexPipeline {
public:
    VertexPipeline();
    ~VertexPipeline();
    VertexPipeline(const VertexPipeline&) = delete;
    VertexPipeline& operator=(const VertexPipeline&) = delete;

    // The XF control registers the transform set-up reads (0x1009 to 0x1047) were written.
    void transformChanged() { transformValid_ = false; }

    // Appends the draw's vertex records with `coords` texture coordinates each (those past the
    // generated ones zero) to `vertices`, and indices that list them in its topology (quads,
    // strips and fans become triangles), counted from `first`, the number of records before
    // the draw's in its batch. The screen map takes the viewport to clip space. Null on
    // success, else why the draw is skipped (nothing was appended).
    const char* load(const GxState& state, u8 primitive, u8 vat, u16 count, std::span<const u8> data,
                     const ScreenMap& screen, unsigned coords, GrowBuffer<float>& vertices, u32 first,
                     GrowBuffer<u32>& indices);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
    bool transformValid_ = false;
};

}  // namespace aurora::gl
