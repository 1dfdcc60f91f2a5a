#include "kit/gl/vertex_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace aurora::gl {

namespace {

enum Primitive : u8 { kQuads, kQuads2, kTriangles, kTriangleStrip, kTriangleFan, kLines, kLineStrip, kPoints };
constexpr u32 kNone = 0, kDirect = 1, kIndex8 = 2;

// Where one attribute's bytes of the current vertex come from.
struct Attribute {
    u32 type = kNone;     // VCD type
    u32 format = 0;       // component or colour format
    u32 components = 0;   // count (colours: unused)
    float scale = 1;      // 2^-fraction for integer components
    u32 offset = 0;       // in the vertex
    u32 array = 0;
    u32 elementSize = 0;  // bytes of one element (direct size, or the size read through an index)
};

constexpr u32 kComponentBytes[8] = {1, 1, 2, 2, 4, 0, 0, 0};
constexpr u32 kColourBytes[8] = {2, 3, 4, 2, 3, 4, 0, 0};

struct Layout {
    u32 size = 0;
    int posMatrixOffset = -1;
    int texMatrixOffset[kTexCoords] = {-1, -1, -1, -1, -1, -1, -1, -1};
    Attribute position, normal, colour[2], tex[kTexCoords];
    bool nbt3 = false;   // normal, binormal and tangent each through an index of their own
};

void place(Layout& l, Attribute& a, u32 type, u32 directBytes, unsigned array, unsigned indices = 1) {
    a.type = type;
    a.offset = l.size;
    a.array = array;
    a.elementSize = directBytes;
    if (type == kDirect) l.size += directBytes;
    else if (type != kNone) l.size += (type == kIndex8 ? 1 : 2) * indices;
}

// 2^-shift, exactly, for the fraction bits of integer components.
float fractionScale(u32 shift) {
    u32 bits = (127 - shift) << 23;
    return asFloat(bits);
}

Layout layoutOf(const GxState& s, unsigned vat) {
    Layout l;
    const u32 lo = s.cp[kCpVcdLo], hi = s.cp[kCpVcdHi];
    const u32 a = s.cp[kCpVatA + vat], b = s.cp[kCpVatB + vat], c = s.cp[kCpVatC + vat];
    if (bits(lo, 0, 1)) l.posMatrixOffset = static_cast<int>(l.size++);
    for (unsigned t = 0; t < kTexCoords; ++t)
        if (bits(lo, 1 + t, 1)) l.texMatrixOffset[t] = static_cast<int>(l.size++);

    Attribute& p = l.position;
    p.components = bits(a, 0, 1) ? 3 : 2;
    p.format = bits(a, 1, 3);
    p.scale = fractionScale(bits(a, 4, 5));
    place(l, p, bits(lo, 9, 2), p.components * kComponentBytes[p.format], 0);

    Attribute& n = l.normal;
    const bool nbt = bits(a, 9, 1);
    n.components = nbt ? 9 : 3;
    n.format = bits(a, 10, 3);
    n.scale = n.format == 1 ? 1.0f / 64 : n.format == 3 ? 1.0f / 16384 : n.format == 0 ? 1.0f / 128 : n.format == 2 ? 1.0f / 32768 : 1;
    l.nbt3 = nbt && bits(a, 31, 1);
    place(l, n, bits(lo, 11, 2), n.components * kComponentBytes[n.format], 1, l.nbt3 ? 3 : 1);
    if (l.nbt3) n.elementSize = 3 * kComponentBytes[n.format];

    for (unsigned k = 0; k < 2; ++k) {
        Attribute& col = l.colour[k];
        col.format = bits(a, 14 + 4 * k, 3);
        col.components = bits(a, 13 + 4 * k, 1) ? 4 : 3;
        place(l, col, bits(lo, 13 + 2 * k, 2), kColourBytes[col.format], 2 + k);
    }

    // Count, format and fraction fields of the eight texture coordinates in VAT A/B/C.
    static constexpr struct { u8 word, cnt, fmt, shiftWord, shift; } kTex[8] = {
        {0, 21, 22, 0, 25}, {1, 0, 1, 1, 4},    {1, 9, 10, 1, 13},  {1, 18, 19, 1, 22},
        {1, 27, 28, 2, 0},  {2, 5, 6, 2, 9},    {2, 14, 15, 2, 18}, {2, 23, 24, 2, 27}};
    const u32 words[3] = {a, b, c};
    for (unsigned t = 0; t < kTexCoords; ++t) {
        Attribute& tc = l.tex[t];
        tc.components = bits(words[kTex[t].word], kTex[t].cnt, 1) ? 2 : 1;
        tc.format = bits(words[kTex[t].word], kTex[t].fmt, 3);
        tc.scale = fractionScale(bits(words[kTex[t].shiftWord], kTex[t].shift, 5));
        place(l, tc, bits(hi, 2 * t, 2), tc.components * kComponentBytes[tc.format], 4 + t);
    }
    return l;
}

// Draws of one format follow each other: the layout is worked out again only when the
// format's registers changed since the last draw with that VAT index.
const Layout& cachedLayout(const GxState& s, unsigned vat) {
    struct Memo {
        u32 key[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
        Layout layout;
    };
    thread_local Memo memo[8];
    Memo& m = memo[vat];
    const u32 key[5] = {s.cp[kCpVcdLo], s.cp[kCpVcdHi], s.cp[kCpVatA + vat], s.cp[kCpVatB + vat], s.cp[kCpVatC + vat]};
    if (std::memcmp(key, m.key, sizeof key) != 0) {
        std::memcpy(m.key, key, sizeof key);
        m.layout = layoutOf(s, vat);
    }
    return m.layout;
}

float component(const u8* p, u32 format, float scale) {
    switch (format) {
        case 0: return p[0] * scale;
        case 1: return static_cast<std::int8_t>(p[0]) * scale;
        case 2: return static_cast<float>(be16(p)) * scale;
        case 3: return static_cast<std::int16_t>(be16(p)) * scale;
        default: return asFloat(be32(p));
    }
}

void colourOf(const u8* p, u32 format, float out[4]) {
    u32 r = 0, g = 0, b = 0, a = 255;
    switch (format) {
        case 0: {   // RGB565
            u32 v = be16(p);
            r = bits(v, 11, 5) << 3 | bits(v, 13, 3), g = bits(v, 5, 6) << 2 | bits(v, 9, 2), b = bits(v, 0, 5) << 3 | bits(v, 2, 3);
            break;
        }
        case 1: case 2: r = p[0], g = p[1], b = p[2]; break;   // RGB8, RGBX8
        case 3: {   // RGBA4
            u32 v = be16(p);
            r = bits(v, 12, 4) * 17, g = bits(v, 8, 4) * 17, b = bits(v, 4, 4) * 17, a = bits(v, 0, 4) * 17;
            break;
        }
        case 4: {   // RGBA6
            u32 v = u32{p[0]} << 16 | u32{p[1]} << 8 | p[2];
            auto six = [](u32 x) { return x << 2 | x >> 4; };
            r = six(bits(v, 18, 6)), g = six(bits(v, 12, 6)), b = six(bits(v, 6, 6)), a = six(bits(v, 0, 6));
            break;
        }
        default: r = p[0], g = p[1], b = p[2], a = p[3]; break;   // RGBA8
    }
    constexpr float k = 1.0f / 255;
    out[0] = static_cast<float>(r) * k, out[1] = static_cast<float>(g) * k, out[2] = static_cast<float>(b) * k,
    out[3] = static_cast<float>(a) * k;
}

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

// A decoded vertex before transform.
struct RawVertex {
    u32 posMatrix = 0;
    u32 texMatrix[kTexCoords] = {};
    float pos[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float colour[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    float tex[kTexCoords][2] = {};
    bool nullPosition = false;
};

class Loader {
public:
    Loader(const GxState& s, unsigned vat) : s_(s), l_(cachedLayout(s, vat)) {
        const u32 ma = s.cp[kCpMatrixIndexA], mb = s.cp[kCpMatrixIndexB];
        defaultPos_ = bits(ma, 0, 6);
        for (unsigned t = 0; t < 4; ++t) defaultTex_[t] = bits(ma, 6 + 6 * t, 6);
        for (unsigned t = 0; t < 4; ++t) defaultTex_[4 + t] = bits(mb, 6 * t, 6);
        for (unsigned t = 0; t < kTexCoords; ++t) {
            if (l_.texMatrixOffset[t] >= 0) texMatrices_[texMatrixCount_++] = static_cast<u8>(t);
            if (l_.tex[t].type != kNone) texes_[texCount_++] = static_cast<u8>(t);
        }
    }

    u32 vertexSize() const { return l_.size; }
    std::string check() const {
        const Attribute* all[] = {&l_.position, &l_.normal, &l_.colour[0], &l_.colour[1], &l_.tex[0], &l_.tex[1],
                                  &l_.tex[2], &l_.tex[3], &l_.tex[4], &l_.tex[5], &l_.tex[6], &l_.tex[7]};
        for (const Attribute* a : all) {
            if (a->type == kNone) continue;
            if (a->elementSize == 0) return "unknown component format";
            if (a->type != kDirect && !s_.arrays[a->array].data) return "indexed attribute without an array";
        }
        if (l_.position.type == kNone) return "draw without positions";
        return {};
    }

    // Starts a vertex record with what no vertex of the draw carries.
    void defaults(RawVertex& r) const {
        r.posMatrix = defaultPos_;
        std::copy(defaultTex_, defaultTex_ + kTexCoords, r.texMatrix);
    }

    // Reads vertex v over the defaults; false when an index reaches past its array.
    bool read(const u8* v, RawVertex& r) const {
        if (l_.posMatrixOffset >= 0) r.posMatrix = v[l_.posMatrixOffset];
        for (unsigned i = 0; i < texMatrixCount_; ++i) r.texMatrix[texMatrices_[i]] = v[l_.texMatrixOffset[texMatrices_[i]]];
        const u8* p;
        r.nullPosition = false;
        if (!source(v, l_.position, p, 0, &r.nullPosition)) return false;
        if (p) {
            for (u32 i = 0; i < l_.position.components; ++i)
                r.pos[i] = component(p + i * kComponentBytes[l_.position.format], l_.position.format, l_.position.scale);
        }
        if (l_.normal.type != kNone) {
            if (!source(v, l_.normal, p, 0)) return false;
            for (u32 i = 0; i < 3; ++i)
                r.normal[i] = component(p + i * kComponentBytes[l_.normal.format], l_.normal.format, l_.normal.scale);
        }
        for (unsigned k = 0; k < 2; ++k) {
            if (l_.colour[k].type == kNone) continue;
            if (!source(v, l_.colour[k], p, 0)) return false;
            colourOf(p, l_.colour[k].format, r.colour[k]);
        }
        for (unsigned i = 0; i < texCount_; ++i) {
            const unsigned t = texes_[i];
            const Attribute& a = l_.tex[t];
            if (!source(v, a, p, 0)) return false;
            for (u32 c = 0; c < a.components; ++c)
                r.tex[t][c] = component(p + c * kComponentBytes[a.format], a.format, a.scale);
        }
        return true;
    }

private:
    // The bytes of attribute a in vertex v: in the vertex, or in its array through the index.
    bool source(const u8* v, const Attribute& a, const u8*& out, unsigned which, bool* null = nullptr) const {
        if (a.type == kDirect) return out = v + a.offset, true;
        const u32 width = a.type == kIndex8 ? 1 : 2;
        const u32 index = width == 1 ? v[a.offset + which] : be16(v + a.offset + 2 * which);
        if (null && index == (width == 1 ? 0xFFu : 0xFFFFu)) return *null = true, out = nullptr, true;
        const HostArray& array = s_.arrays[a.array];
        const u64 at = u64{index} * bits(s_.cp[kCpStride + a.array], 0, 8);
        if (at + a.elementSize > array.size) return false;
        out = array.data + at;
        return true;
    }

    const GxState& s_;
    const Layout& l_;   // the memo's, unchanged while the draw loads
    u32 defaultPos_ = 0, defaultTex_[kTexCoords] = {};
    // The texture matrix indices and coordinates the vertices carry.
    u8 texMatrices_[kTexCoords] = {}, texes_[kTexCoords] = {};
    unsigned texMatrixCount_ = 0, texCount_ = 0;
};

// XF transform, lighting and texture generation of one vertex.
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
        // The normal is transformed only where lighting or a texture generation reads it.
        for (unsigned k = 0; k < channels_; ++k)
            needNormal_ |= bits(s.xf[kXfChannelControl + k], 1, 1) || bits(s.xf[kXfChannelControl + 2 + k], 1, 1);
        for (unsigned t = 0; t < texGens_; ++t) needNormal_ |= bits(s.xf[kXfTexGen + t], 7, 5) == 1;
    }

    void run(const RawVertex& r, HostVertex& out) const {
        const u32 m = (r.posMatrix & 63) * 4;
        const float* x = r.pos;
        Vec3 view{row(m, x), row(m + 4, x), row(m + 8, x)};
        float cx, cy, cz, cw;
        if (orthographic_) {
            cx = proj_[0] * view.x + proj_[1], cy = proj_[2] * view.y + proj_[3], cz = proj_[4] * view.z + proj_[5], cw = 1;
        } else {
            cx = proj_[0] * view.x + proj_[1] * view.z, cy = proj_[2] * view.y + proj_[3] * view.z;
            cz = proj_[4] * view.z + proj_[5], cw = -view.z;
        }
        if (r.nullPosition) cx = cy = cz = cw = 0;
        out.clip[0] = ax_ * cx + bx_ * cw;
        out.clip[1] = ay_ * cy + by_ * cw;
        out.clip[2] = az_ * cz + bz_ * cw;
        out.clip[3] = cw;

        const u32 nm = kXfNormalMatrices + (r.posMatrix & 31) * 3;
        Vec3 normal;
        if (needNormal_) normal = normalised({nrow(nm, r.normal), nrow(nm + 3, r.normal), nrow(nm + 6, r.normal)});
        // Channels and coordinates past the counts stay as the caller zeroed them.
        for (unsigned k = 0; k < channels_; ++k) {
            light(k, s_.xf[kXfChannelControl + k], r, view, normal, out.colour[k], 0, 3);
            light(k, s_.xf[kXfChannelControl + 2 + k], r, view, normal, out.colour[k], 3, 1);
        }
        for (unsigned t = 0; t < texGens_; ++t) {
            float* o = out.tex[t];
            texGen(t, r, view, normal, out, o);
        }
    }

private:
    float row(u32 a, const float* v) const {
        return s_.xff(a) * v[0] + s_.xff(a + 1) * v[1] + s_.xff(a + 2) * v[2] + s_.xff(a + 3);
    }
    float nrow(u32 a, const float* v) const { return s_.xff(a) * v[0] + s_.xff(a + 1) * v[1] + s_.xff(a + 2) * v[2]; }

    // One colour channel's colour (first 3 components) or alpha (the 4th) per its control word.
    void light(unsigned k, u32 ctrl, const RawVertex& r, Vec3 pos, Vec3 n, float out[4], unsigned first,
               unsigned count) const {
        float mat[4], amb[4];
        if (bits(ctrl, 0, 1)) std::copy(r.colour[k], r.colour[k] + 4, mat);
        else unpackColour(s_.xf[kXfMaterial + k], mat);
        if (!bits(ctrl, 1, 1)) {
            std::copy(mat + first, mat + first + count, out + first);
            return;
        }
        if (bits(ctrl, 6, 1)) std::copy(r.colour[k], r.colour[k] + 4, amb);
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
            float d = diffuse == 0 ? 1.0f : diffuse == 1 ? nl : std::max(0.0f, nl);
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
            for (unsigned c = first; c < first + count; ++c) lit[c] += colour[c] * d * att;
        }
        for (unsigned c = first; c < first + count; ++c) out[c] = mat[c] * std::clamp(lit[c], 0.0f, 1.0f);
    }

    void texGen(unsigned t, const RawVertex& r, Vec3 pos, Vec3 n, const HostVertex& done, float* o) const {
        const u32 ctrl = s_.xf[kXfTexGen + t], matrix = r.texMatrix[t];
        const u32 type = bits(ctrl, 4, 3), source = bits(ctrl, 7, 5);
        if (type == 2 || type == 3) {   // colour channel 0 or 1 as s, t
            o[0] = done.colour[type - 2][0], o[1] = done.colour[type - 2][1], o[2] = 1;
            return;
        }
        float in[4] = {0, 0, 1, 1};
        if (source == 0) in[0] = r.pos[0], in[1] = r.pos[1], in[2] = r.pos[2];
        else if (source == 1) in[0] = r.normal[0], in[1] = r.normal[1], in[2] = r.normal[2];
        else if (source == 2) in[0] = r.colour[0][0], in[1] = r.colour[0][1], in[2] = r.colour[0][2];
        else if (source >= 5 && source <= 12) in[0] = r.tex[source - 5][0], in[1] = r.tex[source - 5][1];
        if (!bits(ctrl, 2, 1)) in[2] = 1;   // AB11 form
        (void)pos, (void)n;
        if (type == 1) {   // emboss: the source coordinates shifted; no bump offset here
            o[0] = in[0], o[1] = in[1], o[2] = 1;
            return;
        }
        const u32 m = (matrix & 63) * 4;
        o[0] = row(m, in), o[1] = row(m + 4, in);
        o[2] = bits(ctrl, 1, 1) ? row(m + 8, in) : 1;
        if (bits(s_.xf[kXfDualTexture], 0, 1)) postTransform(s_.xf[kXfPostTexGen + t], o);
    }

    // The second transform of a regular coordinate: optionally normalised, then through a
    // 3x4 matrix of the post-transform memory (its rows wrap within the memory).
    void postTransform(u32 ctrl, float* o) const {
        float v[3] = {o[0], o[1], o[2]};
        if (bits(ctrl, 8, 1)) {
            const Vec3 n = normalised({v[0], v[1], v[2]});
            v[0] = n.x, v[1] = n.y, v[2] = n.z;
        }
        const u32 first = bits(ctrl, 0, 6);
        for (u32 k = 0; k < 3; ++k) o[k] = row(kXfPostMatrices + ((first + k) & 63) * 4, v);
    }

    const GxState& s_;
    float proj_[7];
    bool orthographic_;
    float ax_, bx_, ay_, by_, az_, bz_;
    u32 channels_, texGens_;
    bool needNormal_ = false;
};

// Each segment of a line draw becomes a quad as wide as the line: offset across its minor
// axis on the screen (up and down for a segment that runs more across than down, else left
// and right), as the console draws wide lines. The quads' corners replace the draw's vertices.
void widenLines(bool strip, u32 count, const ScreenMap& screen, std::size_t base, std::vector<HostVertex>& vertices,
                std::vector<u32>& indices) {
    const std::vector<HostVertex> ends(vertices.begin() + static_cast<std::ptrdiff_t>(base), vertices.end());
    vertices.resize(base);
    const float halfX = screen.lineWidth / screen.width, halfY = screen.lineWidth / screen.height;   // in NDC
    for (u32 i = 0; i + 1 < count; i += strip ? 1 : 2) {
        const HostVertex& a = ends[i];
        const HostVertex& b = ends[i + 1];
        const float wa = a.clip[3] != 0 ? a.clip[3] : 1, wb = b.clip[3] != 0 ? b.clip[3] : 1;
        const float dx = (b.clip[0] / wb - a.clip[0] / wa) * screen.width, dy = (b.clip[1] / wb - a.clip[1] / wa) * screen.height;
        const bool across = std::abs(dx) >= std::abs(dy);
        const u32 first = static_cast<u32>(vertices.size());
        for (const HostVertex* v : {&a, &b})
            for (float side : {-1.0f, 1.0f}) {
                HostVertex corner = *v;
                const float w = v->clip[3];
                if (across) corner.clip[1] += side * halfY * w;
                else corner.clip[0] += side * halfX * w;
                vertices.push_back(corner);
            }
        for (u32 k : {0u, 1u, 2u, 1u, 3u, 2u}) indices.push_back(first + k);
    }
}

}  // namespace

Topology topologyOf(u8 primitive, float lineWidth) {
    if (primitive == kLines || primitive == kLineStrip) return lineWidth > 1 ? Topology::WideLines : Topology::Lines;
    if (primitive == kPoints) return Topology::Points;
    return Topology::Triangles;
}

std::string loadDraw(const GxState& state, u8 primitive, u8 vat, u16 count, std::span<const u8> data,
                     const ScreenMap& screen, std::vector<HostVertex>& vertices, std::vector<u32>& indices) {
    Loader loader(state, vat & 7);
    if (std::string fault = loader.check(); !fault.empty()) return fault;
    const u32 size = loader.vertexSize();
    if (count == 0 || size == 0) return "draw of no vertices";
    if (u64{count} * size > data.size()) return "draw shorter than its vertices";
    Transformer xf(state, screen);
    const std::size_t base = vertices.size();
    vertices.resize(base + count);   // zeroed
    RawVertex raw;   // what a vertex lacks keeps its default: every vertex has the same attributes
    loader.defaults(raw);
    for (u32 i = 0; i < count; ++i) {
        if (!loader.read(data.data() + u64{i} * size, raw)) {
            vertices.resize(base);
            return "vertex index past its array";
        }
        xf.run(raw, vertices[base + i]);
    }
    if ((primitive == kLines || primitive == kLineStrip) && screen.lineWidth > 1) {
        widenLines(primitive == kLineStrip, count, screen, base, vertices, indices);
        return {};
    }
    const u32 b = static_cast<u32>(base);
    auto put = [&](u32 i) { indices.push_back(b + i); };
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
    return {};
}

}  // namespace aurora::gl
