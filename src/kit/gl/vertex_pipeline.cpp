#include "kit/gl/vertex_pipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace aurora::gl {

namespace {

enum Primitive : u8 { kQuads, kQuads2, kTriangles, kTriangleStrip, kTriangleFan, kLines, kLineStrip, kPoints };

// A draw's vertices decoded before transform: rows of floats, one per vertex, with the
// attributes at the offsets below (the NBT form's normal, binormal and tangent one after
// another), and the two colours of each vertex as RGBA8 bytes; what a format lacks keeps the
// defaults (the normal +z, the rest zero).
enum : u32 { kPos = 0, kNormal = 3, kBinormal = 6, kTangent = 9, kTexCoord = 12, kRawFloats = 28 };
constexpr float kRawDefaults[kRawFloats] = {0, 0, 0, 0, 0, 1};
// Colour reads go to the colour bytes: their destination is kColourDest + the channel.
constexpr u32 kColourDest = 0x100;

// Reads one attribute's components (or colour) of every vertex of a draw into the rows (or
// the colours, two a vertex), from base + vertex * stride or, where sources is given, from
// the bytes each source points at (none for a null position); chosen once per format.
using ReadFn = void (*)(const u8* base, u32 stride, const u8* const* sources, u32 count, float scale, void* out);

constexpr u32 kComponentBytes[8] = {1, 1, 2, 2, 4, 0, 0, 0};
constexpr u32 kColourBytes[8] = {2, 3, 4, 2, 3, 4, 0, 0};

template <u32 Format>
float component(const u8* p, float scale) {
    if constexpr (Format == 0) return p[0] * scale;
    else if constexpr (Format == 1) return static_cast<std::int8_t>(p[0]) * scale;
    else if constexpr (Format == 2) return static_cast<float>(be16(p)) * scale;
    else if constexpr (Format == 3) return static_cast<float>(static_cast<std::int16_t>(be16(p))) * scale;
    else return asFloat(be32(p));
}

template <u32 Format, u32 N>
void readComponents(const u8* base, u32 stride, const u8* const* sources, u32 count, float scale, void* out) {
    float* rows = static_cast<float*>(out);
    for (u32 v = 0; v < count; ++v, rows += kRawFloats, base += stride)
        if (const u8* p = sources ? sources[v] : base)
            for (u32 i = 0; i < N; ++i) rows[i] = component<Format>(p + i * kComponentBytes[Format], scale);
}

// The colour at p as RGBA8 bytes.
template <u32 Format>
void colourOf(const u8* p, u8* out) {
    u32 r, g, b, a = 255;
    if constexpr (Format == 0) {   // RGB565
        const u32 v = be16(p);
        r = bits(v, 11, 5) << 3 | bits(v, 13, 3), g = bits(v, 5, 6) << 2 | bits(v, 9, 2), b = bits(v, 0, 5) << 3 | bits(v, 2, 3);
    } else if constexpr (Format == 1 || Format == 2) {   // RGB8, RGBX8
        r = p[0], g = p[1], b = p[2];
    } else if constexpr (Format == 3) {   // RGBA4
        const u32 v = be16(p);
        r = bits(v, 12, 4) * 17, g = bits(v, 8, 4) * 17, b = bits(v, 4, 4) * 17, a = bits(v, 0, 4) * 17;
    } else if constexpr (Format == 4) {   // RGBA6
        const u32 v = u32{p[0]} << 16 | u32{p[1]} << 8 | p[2];
        auto six = [](u32 x) { return x << 2 | x >> 4; };
        r = six(bits(v, 18, 6)), g = six(bits(v, 12, 6)), b = six(bits(v, 6, 6)), a = six(bits(v, 0, 6));
    } else {   // RGBA8
        r = p[0], g = p[1], b = p[2], a = p[3];
    }
    out[0] = static_cast<u8>(r), out[1] = static_cast<u8>(g), out[2] = static_cast<u8>(b), out[3] = static_cast<u8>(a);
}

template <u32 Format>
void readColour(const u8* base, u32 stride, const u8* const* sources, u32 count, float, void* out) {
    u8* colours = static_cast<u8*>(out);
    for (u32 v = 0; v < count; ++v, colours += 8, base += stride) colourOf<Format>(sources ? sources[v] : base, colours);
}

// Readers by component format (U8, S8, U16, S16, F32) and count (1 to 3); 0 for the formats
// the console does not have.
template <u32 Format>
constexpr ReadFn kByCount[3] = {readComponents<Format, 1>, readComponents<Format, 2>, readComponents<Format, 3>};
constexpr const ReadFn* kComponentReaders[8] = {kByCount<0>, kByCount<1>, kByCount<2>, kByCount<3>, kByCount<4>,
                                                nullptr, nullptr, nullptr};
constexpr ReadFn kColourReaders[8] = {readColour<0>, readColour<1>, readColour<2>, readColour<3>, readColour<4>,
                                      readColour<5>, nullptr, nullptr};

constexpr u32 kNone = 0, kDirect = 1, kIndex8 = 2;

// One read of a vertex: where the bytes come from (in the vertex, or through an index into an
// array) and where they go in the decoded rows.
struct Step {
    ReadFn read = nullptr;
    u32 type = kNone;      // VCD type
    u32 offset = 0;        // of the bytes or the index in the vertex
    u32 array = 0;
    u32 elementSize = 0;   // bytes the read reaches
    float scale = 1;       // 2^-fraction for integer components
    u32 within = 0;        // bytes into what the index or the vertex gives (the NBT form's vectors)
    u32 dest = 0;          // float offset in the row, or kColourDest + the colour
    bool position = false; // an index of all ones marks a null position
};

// A vertex format compiled once: its size, its matrix index bytes and its reads in order.
struct Layout {
    u32 size = 0;
    int posMatrixOffset = -1;
    u8 texMatrices[kTexCoords] = {}, texMatrixOffset[kTexCoords] = {};
    unsigned texMatrixCount = 0;
    Step steps[1 + 3 + 2 + kTexCoords];
    unsigned stepCount = 0;
    bool hasPosition = false, allColours = false, indexed = false;
    u32 written = 0;               // bit i: row float i is written for every vertex
    const char* fault = nullptr;   // why the format cannot be loaded
};

// Bits first to first + n - 1.
constexpr u32 rowBits(u32 first, u32 n) { return ((1u << n) - 1) << first; }

// The reads of an attribute of `floats` components (per index) going to the row at dest.
void add(Layout& l, u32 type, ReadFn read, u32 bytes, unsigned array, u32 dest, u32 floats, unsigned indices = 1,
         bool position = false) {
    if (type == kNone) return;
    if (!read && !l.fault) l.fault = "unknown component format";
    const u32 width = type == kDirect ? bytes : type == kIndex8 ? 1 : 2;
    const u32 each = bytes / indices;   // the NBT form with three indices reads a vector through each
    for (unsigned i = 0; i < (type == kDirect ? 1 : indices); ++i) {
        Step& s = l.steps[l.stepCount++];
        l.indexed |= type != kDirect;
        s.read = read, s.type = type, s.offset = l.size + i * width, s.array = array;
        s.elementSize = type == kDirect ? bytes : each, s.dest = dest + 3 * i, s.position = position;
        // A null position index leaves its row as it was.
        if (dest < kColourDest && !(position && type != kDirect)) l.written |= rowBits(s.dest, floats);
    }
    l.size += type == kDirect ? bytes : width * indices;
}

// 2^-shift, exactly, for the fraction bits of integer components.
float fractionScale(u32 shift) { return asFloat((127 - shift) << 23); }

// The vertex format of the VCD words and one format's three VAT words.
Layout layoutOf(u32 lo, u32 hi, u32 a, u32 b, u32 c) {
    Layout l;
    if (bits(lo, 0, 1)) l.posMatrixOffset = static_cast<int>(l.size++);
    for (unsigned t = 0; t < kTexCoords; ++t)
        if (bits(lo, 1 + t, 1)) l.texMatrices[l.texMatrixCount] = static_cast<u8>(t), l.texMatrixOffset[l.texMatrixCount++] = static_cast<u8>(l.size++);

    const u32 posCount = bits(a, 0, 1) ? 3 : 2, posFormat = bits(a, 1, 3);
    add(l, bits(lo, 9, 2), kComponentReaders[posFormat] ? kComponentReaders[posFormat][posCount - 1] : nullptr,
        posCount * kComponentBytes[posFormat], 0, kPos, posCount, 1, true);
    l.hasPosition = bits(lo, 9, 2) != kNone;
    if (l.stepCount) l.steps[0].scale = fractionScale(bits(a, 4, 5));

    // Normals: 3 components, or 9 (normal, binormal, tangent), with fixed fractions.
    const u32 nFormat = bits(a, 10, 3);
    // Three indices (one a vector) only where the normals are indexed; direct ones lie in a row.
    const bool nbt = bits(a, 9, 1), nbt3 = nbt && bits(a, 31, 1) && bits(lo, 11, 2) >= kIndex8;
    const unsigned first = l.stepCount;
    const u32 vectors = nbt ? 3 : 1, vectorBytes = 3 * kComponentBytes[nFormat];
    add(l, bits(lo, 11, 2), kComponentReaders[nFormat] ? kComponentReaders[nFormat][2] : nullptr, vectors * vectorBytes, 1,
        kNormal, 3, nbt3 ? 3 : 1);
    if (nbt && !nbt3 && l.stepCount > first) {
        // One index or the direct bytes reach all three vectors: a read of each at its place.
        for (unsigned v = 1; v < 3; ++v) {
            Step& st = l.steps[l.stepCount++] = l.steps[first];
            st.dest += 3 * v, st.within = v * vectorBytes;
            l.written |= rowBits(st.dest, 3);
        }
    }
    const float nScale = nFormat == 1 ? 1.0f / 64 : nFormat == 3 ? 1.0f / 16384 : nFormat == 0 ? 1.0f / 128 : nFormat == 2 ? 1.0f / 32768 : 1;
    for (unsigned i = first; i < l.stepCount; ++i) l.steps[i].scale = nScale;

    l.allColours = bits(lo, 13, 2) != kNone && bits(lo, 15, 2) != kNone;
    for (unsigned k = 0; k < 2; ++k) {
        const u32 format = bits(a, 14 + 4 * k, 3);
        add(l, bits(lo, 13 + 2 * k, 2), kColourReaders[format], kColourBytes[format], 2 + k, kColourDest + k, 0);
    }

    // Count, format and fraction fields of the eight texture coordinates in VAT A/B/C.
    static constexpr struct { u8 word, cnt, fmt, shiftWord, shift; } kTex[8] = {
        {0, 21, 22, 0, 25}, {1, 0, 1, 1, 4},    {1, 9, 10, 1, 13},  {1, 18, 19, 1, 22},
        {1, 27, 28, 2, 0},  {2, 5, 6, 2, 9},    {2, 14, 15, 2, 18}, {2, 23, 24, 2, 27}};
    const u32 words[3] = {a, b, c};
    for (unsigned t = 0; t < kTexCoords; ++t) {
        const u32 count = bits(words[kTex[t].word], kTex[t].cnt, 1) ? 2 : 1, format = bits(words[kTex[t].word], kTex[t].fmt, 3);
        const unsigned at = l.stepCount;
        add(l, bits(hi, 2 * t, 2), kComponentReaders[format] ? kComponentReaders[format][count - 1] : nullptr,
            count * kComponentBytes[format], 4 + t, kTexCoord + 2 * t, count);
        if (l.stepCount > at) l.steps[at].scale = fractionScale(bits(words[kTex[t].shiftWord], kTex[t].shift, 5));
    }
    return l;
}

// Draws of one format follow each other: the layout is compiled again only when the
// format's registers changed since the last draw with that VAT index.
struct LayoutMemo {
    u32 key[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
    Layout layout;

    const Layout& of(const GxState& s, unsigned vat) {
        const u32 now[5] = {s.cp[kCpVcdLo], s.cp[kCpVcdHi], s.cp[kCpVatA + vat], s.cp[kCpVatB + vat], s.cp[kCpVatC + vat]};
        if (std::memcmp(now, key, sizeof key) != 0) {
            std::memcpy(key, now, sizeof key);
            layout = layoutOf(now[0], now[1], now[2], now[3], now[4]);
        }
        return layout;
    }
};

void unpackColour(u32 rgba, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((rgba >> (24 - 8 * i)) & 0xFF) / 255.0f;
}

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalised(Vec3 v) {
    float l = std::sqrt(dot(v, v));
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

// What a draw's vertices decode into, kept between draws so no draw allocates.
// The per-vertex matrix indices and null marks are filled only where the format carries them;
// otherwise every vertex has the defaults. The arrays only grow.
struct DrawScratch {
    std::vector<float> rows;            // kRawFloats per vertex
    std::vector<u8> colours;            // two RGBA8 colours per vertex
    std::vector<const u8*> sources;     // of one read, per vertex
    std::vector<u8> posMatrix, texMatrix;   // per vertex; texMatrix kTexCoords per vertex
    std::vector<u8> nullPosition;
    std::vector<Vec3> view, normal;     // per vertex, where lighting or generation reads them
    std::vector<Vec3> binormal;         // two per vertex (binormal, tangent), for emboss generation
    bool perVertexPos = false, perVertexTex = false, nullPositions = false;
    u32 matrixIndexA = 0, matrixIndexB = 0;   // the CP registers with the default matrix indices

    void grow(u32 count) {
        if (posMatrix.size() >= count) return;
        rows.resize(u64{count} * kRawFloats), colours.resize(u64{count} * 8), sources.resize(count);
        posMatrix.resize(count), texMatrix.resize(u64{count} * kTexCoords), nullPosition.resize(count);
        view.resize(count), normal.resize(count), binormal.resize(u64{count} * 2);
    }
    u32 defaultPos() const { return bits(matrixIndexA, 0, 6); }
    u32 defaultTex(unsigned t) const { return t < 4 ? bits(matrixIndexA, 6 + 6 * t, 6) : bits(matrixIndexB, 6 * (t - 4), 6); }
    u32 posMatrixOf(u32 v) const { return perVertexPos ? posMatrix[v] : defaultPos(); }
    u32 texMatrixOf(u32 v, unsigned t) const { return perVertexTex ? texMatrix[u64{v} * kTexCoords + t] : defaultTex(t); }
};

class Loader {
public:
    Loader(const GxState& s, const Layout& layout)
        : l_(layout), matrixIndexA_(s.cp[kCpMatrixIndexA]), matrixIndexB_(s.cp[kCpMatrixIndexB]) {
        for (unsigned i = 0; l_.indexed && i < l_.stepCount; ++i) {
            const Step& st = l_.steps[i];
            if (st.type == kDirect) continue;
            sources_[i] = {s.arrays[st.array].data, s.arrays[st.array].size, bits(s.cp[kCpStride + st.array], 0, 8)};
        }
    }

    u32 vertexSize() const { return l_.size; }
    // Why the format cannot be loaded, or null.
    const char* check() const {
        if (l_.fault) return l_.fault;
        for (unsigned i = 0; l_.indexed && i < l_.stepCount; ++i)
            if (l_.steps[i].type != kDirect && !sources_[i].data) return "indexed attribute without an array";
        if (!l_.hasPosition) return "draw without positions";
        return nullptr;
    }

    // Decodes the draw's count vertices into the scratch, one attribute at a time, the row
    // floats in `reads` (a bit each) that the format lacks as their defaults; false when an
    // index reaches past its array.
    bool read(const u8* data, u32 count, u32 reads, DrawScratch& d) const {
        const u32 size = l_.size;
        d.grow(count);
        for (u32 missing = reads & ~l_.written; missing;) {
            const unsigned i = static_cast<unsigned>(std::countr_zero(missing));
            missing &= missing - 1;
            for (u32 v = 0; v < count; ++v) d.rows[u64{v} * kRawFloats + i] = kRawDefaults[i];
        }
        d.matrixIndexA = matrixIndexA_, d.matrixIndexB = matrixIndexB_;
        d.perVertexPos = l_.posMatrixOffset >= 0;
        if (d.perVertexPos)
            for (u32 v = 0; v < count; ++v) d.posMatrix[v] = data[u64{v} * size + static_cast<u32>(l_.posMatrixOffset)];
        d.perVertexTex = l_.texMatrixCount != 0;
        if (d.perVertexTex) {
            u8 defaults[kTexCoords];
            for (unsigned t = 0; t < kTexCoords; ++t) defaults[t] = static_cast<u8>(d.defaultTex(t));
            for (u32 v = 0; v < count; ++v) std::memcpy(d.texMatrix.data() + u64{v} * kTexCoords, defaults, kTexCoords);
            for (unsigned i = 0; i < l_.texMatrixCount; ++i)
                for (u32 v = 0; v < count; ++v)
                    d.texMatrix[u64{v} * kTexCoords + l_.texMatrices[i]] = data[u64{v} * size + l_.texMatrixOffset[i]];
        }
        if (!l_.allColours) std::memset(d.colours.data(), 0, u64{count} * 8);
        d.nullPositions = l_.steps[0].type != kDirect;
        if (d.nullPositions) std::memset(d.nullPosition.data(), 0, count);
        for (unsigned i = 0; i < l_.stepCount; ++i) {
            const Step& st = l_.steps[i];
            void* out = st.dest >= kColourDest ? static_cast<void*>(d.colours.data() + 4 * (st.dest - kColourDest))
                                               : static_cast<void*>(d.rows.data() + st.dest);
            if (st.type == kDirect) {
                st.read(data + st.offset + st.within, size, nullptr, count, st.scale, out);
                continue;
            }
            const u8** src = d.sources.data();
            {
                const bool narrow = st.type == kIndex8;
                const u32 none = narrow ? 0xFFu : 0xFFFFu;
                const Source& from = sources_[i];
                for (u32 v = 0; v < count; ++v) {
                    const u8* at = data + u64{v} * size + st.offset;
                    const u32 index = narrow ? at[0] : be16(at);
                    if (st.position && index == none) {
                        d.nullPosition[v] = 1;
                        src[v] = nullptr;
                        continue;
                    }
                    const u64 offset = u64{index} * from.stride;
                    if (offset + st.elementSize > from.size) return false;
                    src[v] = from.data + offset + st.within;
                }
            }
            st.read(nullptr, 0, src, count, st.scale, out);
        }
        return true;
    }

private:
    struct Source {
        const u8* data = nullptr;
        u32 size = 0, stride = 0;
    };
    const Layout& l_;   // the memo's, unchanged while the draw loads
    u32 matrixIndexA_, matrixIndexB_;
    Source sources_[1 + 3 + 2 + kTexCoords];
};

// Up to three rows of a matrix in XF memory, copied out for the vertices that share it: the
// rows of four words from row `first` on, wrapping after `wrap` rows of the memory at base.
struct Matrix {
    float m[12];
    void load(const GxState& s, u32 base, u32 first, unsigned rows, u32 wrap = kXfWords / 4) {
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned i = 0; i < 4; ++i) m[4 * r + i] = s.xff(base + ((first + r) % wrap) * 4 + i);
    }
    float row(unsigned r, const float* v) const { return m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2] + m[4 * r + 3]; }
    // The first two rows of (s, t, 1): the regular generation of a coordinate in AB11 form.
    float row2(unsigned r, float s, float t) const { return m[4 * r] * s + m[4 * r + 1] * t + m[4 * r + 2] + m[4 * r + 3]; }
};

// XF transform, lighting and texture generation of a draw's vertices. What the registers
// decide for the whole draw (projection, channel sources, generation kinds) is worked out
// once; each pass then runs over all vertices, reloading a matrix only where the vertex's
// matrix index changes.
class Transformer {
public:
    Transformer(const GxState& s, const ScreenMap& screen) : s_(s) {
        for (int i = 0; i < 7; ++i) proj_[i] = s.xff(kXfProjection + i);
        orthographic_ = s.xf[kXfProjection + 6] != 0;
        // Viewport: x' = x * scale + offset - 342 in EFB pixels; z' = z * scale + offset of 2^24 - 1.
        const float sx = s.xff(kXfViewport), sy = s.xff(kXfViewport + 1), sz = s.xff(kXfViewport + 2);
        const float ox = s.xff(kXfViewport + 3) - 342, oy = s.xff(kXfViewport + 4) - 342, oz = s.xff(kXfViewport + 5);
        // OpenGL clip from GX clip: x_gl = 2 x_screen / W - 1, in homogeneous form.
        // With the screen map: x_gl = 2 (x_screen xScale + xOffset) / W - 1.
        ax_ = 2 * sx * screen.xScale / screen.width, bx_ = 2 * (ox * screen.xScale + screen.xOffset) / screen.width - 1;
        ay_ = 2 * sy * screen.yScale / screen.height, by_ = 2 * (oy * screen.yScale + screen.yOffset) / screen.height - 1;
        constexpr float kDepthRange = 16777215.0f;
        az_ = 2 * sz / kDepthRange, bz_ = 2 * oz / kDepthRange - 1;
        channels_ = std::min<u32>(s.xf[kXfColourChannels], 2);
        texGens_ = std::min<u32>(s.xf[kXfTexGenCount], kTexCoords);
        // The normal and the view position are computed only where lighting or generation reads them.
        for (unsigned k = 0; k < channels_; ++k)
            for (unsigned part = 0; part < 2; ++part) lit_ |= bits(s.xf[kXfChannelControl + 2 * part + k], 1, 1);
        needNormal_ = lit_;
        u32 sources = 0;   // a bit per source row of regular generations
        for (unsigned t = 0; t < texGens_; ++t) {
            const u32 type = bits(s.xf[kXfTexGen + t], 4, 3), source = bits(s.xf[kXfTexGen + t], 7, 5);
            needNormal_ |= source == 1;
            emboss_ |= type == 1;
            if (type == 0) sources |= 1u << source;
        }
        needView_ = lit_ || emboss_;
        rowsRead_ = rowBits(kPos, 3);
        if (needNormal_) rowsRead_ |= rowBits(kNormal, 3);
        if (emboss_ || sources >> 3 & 1) rowsRead_ |= rowBits(kBinormal, 3);
        if (emboss_ || sources >> 4 & 1) rowsRead_ |= rowBits(kTangent, 3);
        for (unsigned c = 0; c < kTexCoords; ++c)
            if (sources >> (5 + c) & 1) rowsRead_ |= rowBits(kTexCoord + 2 * c, 2);
    }

    // The row floats the transform reads (a bit each).
    u32 rowsRead() const { return rowsRead_; }

    // Writes every byte of the draw's records: channels and coordinates past the counts zero.
    void run(DrawScratch& d, u32 count, unsigned coords, const VertexRecords& out) const {
        positions(d, count, out);
        if (needNormal_) normals(d, count);
        if (emboss_) binormals(d, count);
        const unsigned generated = std::min<u32>(texGens_, coords);
        for (unsigned k = channels_; k < 2; ++k)
            for (u32 v = 0; v < count; ++v) std::memset(out.colour(v, k), 0, 4);
        for (unsigned t = generated; t < coords; ++t)
            for (u32 v = 0; v < count; ++v) std::fill_n(out.tex(v, t), 3, 0.0f);
        for (unsigned k = 0; k < channels_; ++k) {
            const u32 colour = s_.xf[kXfChannelControl + k], alpha = s_.xf[kXfChannelControl + 2 + k];
            if ((colour & 3) == 1 && (alpha & 3) == 1) {   // both the vertex's, unlit: the bytes as they are
                for (u32 v = 0; v < count; ++v) std::memcpy(out.colour(v, k), d.colours.data() + u64{v} * 8 + 4 * k, 4);
                continue;
            }
            channel(d, count, k, colour, 0, 3, out);
            channel(d, count, k, alpha, 3, 1, out);
        }
        for (unsigned t = 0; t < generated; ++t) texGen(d, count, t, out);
    }

private:
    void positions(DrawScratch& d, u32 count, const VertexRecords& out) const {
        Matrix mv;
        u32 loaded = ~0u;
        if (!d.perVertexPos) mv.load(s_, 0, d.defaultPos(), 3);
        for (u32 v = 0; v < count; ++v) {
            if (d.perVertexPos && d.posMatrix[v] != loaded) loaded = d.posMatrix[v], mv.load(s_, 0, loaded & 63, 3);
            const float* x = d.rows.data() + u64{v} * kRawFloats + kPos;
            const Vec3 view{mv.row(0, x), mv.row(1, x), mv.row(2, x)};
            if (needView_) d.view[v] = view;
            float cx, cy, cz, cw;
            if (orthographic_) {
                cx = proj_[0] * view.x + proj_[1], cy = proj_[2] * view.y + proj_[3], cz = proj_[4] * view.z + proj_[5], cw = 1;
            } else {
                cx = proj_[0] * view.x + proj_[1] * view.z, cy = proj_[2] * view.y + proj_[3] * view.z;
                cz = proj_[4] * view.z + proj_[5], cw = -view.z;
            }
            if (d.nullPositions && d.nullPosition[v]) cx = cy = cz = cw = 0;
            float* clip = out.clip(v);
            clip[0] = ax_ * cx + bx_ * cw;
            clip[1] = ay_ * cy + by_ * cw;
            clip[2] = az_ * cz + bz_ * cw;
            clip[3] = cw;
        }
    }

    void normals(DrawScratch& d, u32 count) const {
        for (u32 v = 0; v < count; ++v) {
            const u32 nm = kXfNormalMatrices + (d.posMatrixOf(v) & 31) * 3;
            const float* n = d.rows.data() + u64{v} * kRawFloats + kNormal;
            d.normal[v] = normalised({nrow(nm, n), nrow(nm + 3, n), nrow(nm + 6, n)});
        }
    }

    // The NBT form's binormal and tangent through the normal matrix, for emboss generation
    // (their lengths scale the bump offset, so they are not normalised).
    void binormals(DrawScratch& d, u32 count) const {
        for (u32 v = 0; v < count; ++v) {
            const u32 nm = kXfNormalMatrices + (d.posMatrixOf(v) & 31) * 3;
            const float* row = d.rows.data() + u64{v} * kRawFloats;
            for (unsigned k = 0; k < 2; ++k) {
                const float* b = row + (k ? kTangent : kBinormal);
                d.binormal[2 * v + k] = {nrow(nm, b), nrow(nm + 3, b), nrow(nm + 6, b)};
            }
        }
    }

    float nrow(u32 a, const float* v) const { return s_.xff(a) * v[0] + s_.xff(a + 1) * v[1] + s_.xff(a + 2) * v[2]; }

    // One colour channel's colour (first 3 components) or alpha (the 4th) per its control
    // word: the material (the vertex's colour or the register's), lit when lighting is on.
    void channel(const DrawScratch& d, u32 count, unsigned k, u32 ctrl, unsigned first, unsigned n, const VertexRecords& out) const {
        const u32 reg = s_.xf[kXfMaterial + k];
        const u8 regBytes[4] = {static_cast<u8>(reg >> 24), static_cast<u8>(reg >> 16), static_cast<u8>(reg >> 8), static_cast<u8>(reg)};
        const bool fromVertex = bits(ctrl, 0, 1);
        const u8* colours = d.colours.data() + 4 * k;
        if (!bits(ctrl, 1, 1)) {
            for (u32 v = 0; v < count; ++v, colours += 8) {
                const u8* mat = fromVertex ? colours : regBytes;
                for (unsigned c = first; c < first + n; ++c) out.colour(v, k)[c] = mat[c];
            }
            return;
        }
        for (u32 v = 0; v < count; ++v, colours += 8) {
            float mat[4], vertex[4];
            for (unsigned c = 0; c < 4; ++c) vertex[c] = static_cast<float>(colours[c]) / 255.0f;
            for (unsigned c = 0; c < 4; ++c) mat[c] = fromVertex ? vertex[c] : static_cast<float>(regBytes[c]) / 255.0f;
            float lit[4];
            light(k, ctrl, mat, vertex, d.view[v], d.normal[v], lit, first, n);
            for (unsigned c = first; c < first + n; ++c) out.colour(v, k)[c] = static_cast<u8>(std::lround(lit[c] * 255.0f));
        }
    }

    void light(unsigned k, u32 ctrl, const float* mat, const float* vertexColour, Vec3 pos, Vec3 n, float out[4],
               unsigned first, unsigned count) const {
        float amb[4];
        if (bits(ctrl, 6, 1)) std::copy(vertexColour, vertexColour + 4, amb);
        else unpackColour(s_.xf[kXfAmbient + k], amb);
        float lit[4] = {amb[0], amb[1], amb[2], amb[3]};
        const u32 mask = bits(ctrl, 2, 4) | bits(ctrl, 11, 4) << 4;
        const u32 diffuse = bits(ctrl, 7, 2);
        const bool attenuate = bits(ctrl, 9, 1), spot = bits(ctrl, 10, 1);
        for (unsigned i = 0; i < 8; ++i) {
            if (!(mask >> i & 1)) continue;
            const u32 base = kXfLights + 16 * i;
            auto f = [&](u32 w) { return s_.xff(base + w); };
            const Vec3 lpos{f(10), f(11), f(12)}, ldir{f(13), f(14), f(15)};
            const Vec3 toLight = lpos - pos;
            const Vec3 l = normalised(toLight);
            float nl = dot(n, l);
            float diff = diffuse == 0 ? 1.0f : diffuse == 1 ? nl : std::max(0.0f, nl);
            float att = 1;
            if (attenuate) {
                float c, dist;
                if (spot) {
                    c = std::max(0.0f, dot(l, ldir));
                    dist = std::sqrt(dot(toLight, toLight));
                } else {   // specular: the light's direction holds the half-angle vector
                    c = nl > 0 ? std::max(0.0f, dot(n, normalised(ldir))) : 0;
                    dist = c;
                }
                float num = std::max(0.0f, f(4) + f(5) * c + f(6) * c * c);
                float den = f(7) + f(8) * dist + f(9) * dist * dist;
                att = den > 0 ? num / den : 0;
            }
            float colour[4];
            unpackColour(s_.xf[base + 3], colour);
            for (unsigned c = first; c < first + count; ++c) lit[c] += colour[c] * diff * att;
        }
        for (unsigned c = first; c < first + count; ++c) out[c] = mat[c] * std::clamp(lit[c], 0.0f, 1.0f);
    }

    void texGen(const DrawScratch& d, u32 count, unsigned t, const VertexRecords& out) const {
        const u32 ctrl = s_.xf[kXfTexGen + t];
        const u32 type = bits(ctrl, 4, 3), source = bits(ctrl, 7, 5);
        const bool stq = bits(ctrl, 1, 1), abc1 = bits(ctrl, 2, 1), post = bits(s_.xf[kXfDualTexture], 0, 1);
        Matrix m, pm;
        u32 loaded = ~0u;
        if (type == 0 && !abc1 && !post && !d.perVertexTex && source >= 5 && source <= 12) {
            // The usual case, a coordinate of the vertex through one matrix: (s, t, 1, 1) rows.
            m.load(s_, 0, d.defaultTex(t), stq ? 3 : 2);
            const float* in = d.rows.data() + kTexCoord + 2 * (source - 5);
            for (u32 v = 0; v < count; ++v, in += kRawFloats) {
                float* o = out.tex(v, t);
                o[0] = m.row2(0, in[0], in[1]), o[1] = m.row2(1, in[0], in[1]);
                o[2] = stq ? m.row2(2, in[0], in[1]) : 1;
            }
            return;
        }
        if (post) pm.load(s_, kXfPostMatrices, bits(s_.xf[kXfPostTexGen + t], 0, 6), 3, 64);
        for (u32 v = 0; v < count; ++v) {
            float* o = out.tex(v, t);
            if (type == 2 || type == 3) {   // colour channel 0 or 1 as s, t
                const u8* c = out.colour(v, type - 2);
                o[0] = static_cast<float>(c[0]) / 255.0f, o[1] = static_cast<float>(c[1]) / 255.0f, o[2] = 1;
                continue;
            }
            if (type == 1) {
                emboss(d, v, ctrl, out, t, o);
                continue;
            }
            const float* row = d.rows.data() + u64{v} * kRawFloats;
            float in[3] = {0, 0, 1};
            if (source == 0) {
                in[0] = row[kPos], in[1] = row[kPos + 1], in[2] = row[kPos + 2];
            } else if (source == 1 || source == 3 || source == 4) {   // the normal, binormal or tangent row
                const float* n = row + (source == 1 ? kNormal : source == 3 ? kBinormal : kTangent);
                in[0] = n[0], in[1] = n[1], in[2] = n[2];
            } else if (source == 2) {
                for (unsigned c = 0; c < 3; ++c) in[c] = static_cast<float>(d.colours[u64{v} * 8 + c]) / 255.0f;
            } else if (source >= 5 && source <= 12) {
                in[0] = row[kTexCoord + 2 * (source - 5)], in[1] = row[kTexCoord + 2 * (source - 5) + 1];
            }
            if (!abc1) in[2] = 1;   // AB11 form
            const u32 matrix = d.texMatrixOf(v, t);
            if (matrix != loaded) loaded = matrix, m.load(s_, 0, matrix & 63, stq ? 3 : 2);
            o[0] = m.row(0, in), o[1] = m.row(1, in);
            o[2] = stq ? m.row(2, in) : 1;
            if (post) postTransform(s_.xf[kXfPostTexGen + t], pm, o);
        }
    }

    // Emboss: an earlier generation's coordinate offset by the direction from the vertex to a
    // light, projected onto the binormal (s) and the tangent (t).
    void emboss(const DrawScratch& d, u32 v, u32 ctrl, const VertexRecords& done, unsigned t, float* o) const {
        const unsigned source = bits(ctrl, 12, 3);
        static constexpr float kNone[3] = {0, 0, 0};
        const float* from = source < t ? done.tex(v, source) : kNone;   // only earlier generations are done
        const u32 light = kXfLights + 16 * bits(ctrl, 15, 3);
        const Vec3 l = normalised(Vec3{s_.xff(light + 10), s_.xff(light + 11), s_.xff(light + 12)} - d.view[v]);
        o[0] = from[0] + dot(l, d.binormal[2 * v]);
        o[1] = from[1] + dot(l, d.binormal[2 * v + 1]);
        o[2] = from[2];
    }

    // The second transform of a regular coordinate: optionally normalised, then through a
    // 3x4 matrix of the post-transform memory (its rows wrap within the memory).
    void postTransform(u32 ctrl, const Matrix& pm, float* o) const {
        float v[3] = {o[0], o[1], o[2]};
        if (bits(ctrl, 8, 1)) {
            const Vec3 n = normalised({v[0], v[1], v[2]});
            v[0] = n.x, v[1] = n.y, v[2] = n.z;
        }
        for (u32 k = 0; k < 3; ++k) o[k] = pm.row(k, v);
    }

    const GxState& s_;
    float proj_[7];
    bool orthographic_;
    float ax_, bx_, ay_, by_, az_, bz_;
    u32 channels_, texGens_, rowsRead_;
    bool lit_ = false, needNormal_ = false, emboss_ = false, needView_ = false;
};

// Each segment of a line draw becomes a quad as wide as the line: offset across its minor
// axis on the screen (up and down for a segment that runs more across than down, else left
// and right), as the console draws wide lines. The quads' corners replace the draw's vertices.
void widenLines(bool strip, u32 count, const ScreenMap& screen, std::size_t base, u32 stride, u32 first,
                GrowBuffer<float>& vertices, GrowBuffer<u32>& indices) {
    const std::vector<float> ends(vertices.data() + base, vertices.data() + vertices.size());
    vertices.shrink(base);
    const float halfX = screen.lineWidth / screen.width, halfY = screen.lineWidth / screen.height;   // in NDC
    for (u32 i = 0; i + 1 < count; i += strip ? 1 : 2) {
        const float* a = ends.data() + u64{i} * stride;
        const float* b = a + stride;
        const float wa = a[3] != 0 ? a[3] : 1, wb = b[3] != 0 ? b[3] : 1;
        const float dx = (b[0] / wb - a[0] / wa) * screen.width, dy = (b[1] / wb - a[1] / wa) * screen.height;
        const bool across = std::abs(dx) >= std::abs(dy);
        const u32 corners = first + static_cast<u32>((vertices.size() - base) / stride);
        for (const float* v : {a, b})
            for (float side : {-1.0f, 1.0f}) {
                float* corner = vertices.append(stride);
                std::memcpy(corner, v, sizeof(float) * stride);
                const float w = v[3];
                if (across) corner[1] += side * halfY * w;
                else corner[0] += side * halfX * w;
            }
        u32* out = indices.append(6);
        for (u32 k : {0u, 1u, 2u, 1u, 3u, 2u}) *out++ = corners + k;
    }
}

}  // namespace

u32 loaderVertexSize(u32 vcdLo, u32 vcdHi, u32 vatA, u32 vatB, u32 vatC) {
    return layoutOf(vcdLo, vcdHi, vatA, vatB, vatC).size;
}

Topology topologyOf(u8 primitive, float lineWidth) {
    if (primitive == kLines || primitive == kLineStrip) return lineWidth > 1 ? Topology::WideLines : Topology::Lines;
    if (primitive == kPoints) return Topology::Points;
    return Topology::Triangles;
}

struct VertexPipeline::Cache {
    LayoutMemo layouts[8];
    // The transform set-up of the state and screen map it was made for.
    std::optional<Transformer> transformer;
    const GxState* state = nullptr;
    ScreenMap screen;
    DrawScratch scratch;
};

VertexPipeline::VertexPipeline() : cache_(std::make_unique<Cache>()) {}
VertexPipeline::~VertexPipeline() = default;

const char* VertexPipeline::load(const GxState& state, u8 primitive, u8 vat, u16 count, std::span<const u8> data,
                                 const ScreenMap& screen, unsigned coords, GrowBuffer<float>& vertices, u32 first,
                                 GrowBuffer<u32>& indices) {
    Cache& c = *cache_;
    const Loader loader(state, c.layouts[vat & 7].of(state, vat & 7));
    if (const char* fault = loader.check()) return fault;
    const u32 size = loader.vertexSize();
    if (count == 0 || size == 0) return "draw of no vertices";
    if (u64{count} * size > data.size()) return "draw shorter than its vertices";
    if (!transformValid_ || c.state != &state || std::memcmp(&c.screen, &screen, sizeof screen) != 0) {
        c.transformer.emplace(state, screen);
        c.state = &state, c.screen = screen;
        transformValid_ = true;
    }
    const Transformer& transformer = *c.transformer;
    if (!loader.read(data.data(), count, transformer.rowsRead(), c.scratch)) return "vertex index past its array";
    coords = std::min(coords, kTexCoords);
    const u32 stride = vertexFloats(coords);
    const std::size_t base = vertices.size();
    transformer.run(c.scratch, count, coords, {vertices.append(u64{count} * stride), stride});
    if ((primitive == kLines || primitive == kLineStrip) && screen.lineWidth > 1) {
        widenLines(primitive == kLineStrip, count, screen, base, stride, first, vertices, indices);
        return nullptr;
    }
    // The indices, sized first and written in place.
    u32 n = 0;
    switch (primitive) {
        case kQuads: case kQuads2: n = count / 4 * 6; break;
        case kTriangles: n = count / 3 * 3; break;
        case kTriangleStrip: case kTriangleFan: n = count >= 3 ? (count - 2) * 3u : 0; break;
        case kLines: n = count / 2 * 2; break;
        case kLineStrip: n = count >= 2 ? (count - 1) * 2u : 0; break;
        default: n = count; break;
    }
    u32* out = indices.append(n);
    auto put = [&](u32 i) { *out++ = first + i; };
    switch (primitive) {
        case kQuads: case kQuads2:
            for (u32 i = 0; i + 3 < count; i += 4) put(i), put(i + 1), put(i + 2), put(i), put(i + 2), put(i + 3);
            break;
        case kTriangles:
            for (u32 i = 0; i + 2 < count; i += 3) put(i), put(i + 1), put(i + 2);
            break;
        case kTriangleStrip:   // every other triangle keeps the winding of the first
            for (u32 i = 0; i + 2 < count; ++i) {
                if (i & 1) put(i + 1), put(i), put(i + 2);
                else put(i), put(i + 1), put(i + 2);
            }
            break;
        case kTriangleFan:
            for (u32 i = 1; i + 1 < count; ++i) put(0), put(i), put(i + 1);
            break;
        case kLines:
            for (u32 i = 0; i + 1 < count; i += 2) put(i), put(i + 1);
            break;
        case kLineStrip:
            for (u32 i = 0; i + 1 < count; ++i) put(i), put(i + 1);
            break;
        default:
            for (u32 i = 0; i < count; ++i) put(i);
            break;
    }
    return nullptr;
}

}  // namespace aurora::gl
