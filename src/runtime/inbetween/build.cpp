// In-between frame building: the bytes of the game frame due at a display time, with the
// transforms and vertex positions of paired draws moved part of the way back toward the
// previous frame. Only data are rewritten; the command structure is the due frame's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "host_cpu.h"
#include "runtime/gx/components.h"
#include "runtime/inbetween/inbetween.h"

namespace rt {

namespace {

constexpr float kRange = 1e9f;
// Added to a float's magnitude bits, sets bit 31 exactly when the magnitude is at least kRange
// (or infinite, or no number).
constexpr u32 kWildBias = 0x80000000u - std::bit_cast<u32>(kRange);
// The rotation angle 2 acos(c) exceeds 2.5 radians exactly when c < cos(1.25).
const float kCosHalfJump = std::cos(1.25f);

// Splits the left 3x3 block into column scales and a rotation; false when the columns are
// degenerate, not orthogonal or mirrored. The row length is known at compile time, so the
// words are addressed without arithmetic.
template <int Columns>
bool decompose(const float* m, InterpRotation& d) {
    float c[3][3];   // normalised columns
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        const float x = m[j], y = m[Columns + j], z = m[2 * Columns + j];
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len < 1e-8f) return false;
        d.scale[j] = len;
        const float inverse = 1 / len;
        c[j][0] = x * inverse, c[j][1] = y * inverse, c[j][2] = z * inverse;
    }
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    if (std::fabs(dot(c[0], c[1])) > 0.05f || std::fabs(dot(c[0], c[2])) > 0.05f || std::fabs(dot(c[1], c[2])) > 0.05f)
        return false;
    const float det = c[0][0] * (c[1][1] * c[2][2] - c[2][1] * c[1][2]) - c[1][0] * (c[0][1] * c[2][2] - c[2][1] * c[0][2]) +
                      c[2][0] * (c[0][1] * c[1][2] - c[1][1] * c[0][2]);
    if (det < 0) return false;
    // R(i, j): row i of normalised column j.
    auto R = [&c](int i, int j) { return c[j][i]; };
    float* q = d.q;
    const float trace = R(0, 0) + R(1, 1) + R(2, 2);
    if (trace > 0) {
        const float w = std::sqrt(trace + 1) / 2, k = 0.25f / w;
        q[3] = w;
        q[0] = (R(2, 1) - R(1, 2)) * k;
        q[1] = (R(0, 2) - R(2, 0)) * k;
        q[2] = (R(1, 0) - R(0, 1)) * k;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        const float s = std::sqrt(1 + R(0, 0) - R(1, 1) - R(2, 2)) * 2;
        q[3] = (R(2, 1) - R(1, 2)) / s;
        q[0] = s / 4;
        q[1] = (R(0, 1) + R(1, 0)) / s;
        q[2] = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        const float s = std::sqrt(1 + R(1, 1) - R(0, 0) - R(2, 2)) * 2;
        q[3] = (R(0, 2) - R(2, 0)) / s;
        q[0] = (R(0, 1) + R(1, 0)) / s;
        q[1] = s / 4;
        q[2] = (R(1, 2) + R(2, 1)) / s;
    } else {
        const float s = std::sqrt(1 + R(2, 2) - R(0, 0) - R(1, 1)) * 2;
        q[3] = (R(1, 0) - R(0, 1)) / s;
        q[0] = (R(0, 2) + R(2, 0)) / s;
        q[1] = (R(1, 2) + R(2, 1)) / s;
        q[2] = s / 4;
    }
    return true;
}

float lerp(float a, float b, float f) { return a + (b - a) * f; }

float translationLength(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The matrix blend. Its short loops are unrolled: at -O2 they would keep their counters and
// their arrays in memory.
template <int Columns>
int blendMatrix(const float* previous, const float* next, const InterpRotation* rotationA,
                const InterpRotation* rotationB, float f, float* out) {
    constexpr int words = 3 * Columns;
    if (!rotationA || !rotationB) {
        float d = 0, s = 1e-6f;
        for (int i = 0; i < words; ++i) {
            d = std::max(d, std::fabs(previous[i] - next[i]));
            s = std::max(s, std::fabs(next[i]));
        }
        if (d > 0.5f * s) return 2;
        if (out)
            for (int i = 0; i < words; ++i) out[i] = lerp(previous[i], next[i], f);
        return 1;
    }

    const InterpRotation& a = *rotationA;
    InterpRotation b = *rotationB;
    float dot = a.q[0] * b.q[0] + a.q[1] * b.q[1] + a.q[2] * b.q[2] + a.q[3] * b.q[3];
    if (dot < 0) {
        for (float& v : b.q) v = -v;
        dot = -dot;
    }
    const float c = std::min(1.0f, dot);
    if (c < kCosHalfJump) return 2;   // a rotation by more than 2.5 radians
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        if (b.scale[k] > 2 * a.scale[k] || a.scale[k] > 2 * b.scale[k]) return 2;
    if (Columns == 4) {
        const float tx = previous[3], ty = previous[7], tz = previous[11];
        const float ux = next[3], uy = next[7], uz = next[11];
        const float moved = translationLength(ux - tx, uy - ty, uz - tz);
        if (moved > std::max(0.6f * std::max(translationLength(tx, ty, tz), translationLength(ux, uy, uz)), 30.0f))
            return 2;
    }
    if (!out) return 1;   // the jump test alone
    float wa = 1 - f, wb = f;
    if (c <= 0.9995f) {
        const float theta = std::acos(c), sinTheta = std::sqrt(1 - c * c);
        wa = std::sin((1 - f) * theta) / sinTheta;
        wb = std::sin(f * theta) / sinTheta;
    }
    float q[4], norm = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) q[i] = wa * a.q[i] + wb * b.q[i], norm += q[i] * q[i];
    const float inverse = 1 / std::sqrt(norm);
    for (float& v : q) v *= inverse;

    float scale[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) scale[k] = lerp(a.scale[k], b.scale[k], f);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) out[i * Columns + k] = rot[i][k] * scale[k];
    if (Columns == 4)
        for (int w : {3, 7, 11}) out[w] = lerp(previous[w], next[w], f);
    return 1;
}

bool fits(const std::vector<u8>& v, u64 offset, u64 size) { return offset + size <= v.size(); }

// The blending of one build: paired record i of the due entry's frame with record pi of the
// entry before it, into the output bytes after the preamble. The due frame's commands are
// copied into the output as the records go, each part just before a record's blend may write
// it: the frame's bytes pass through the caches once, and the blends write lines just copied.
class Blender {
public:
    Blender(InterpEntry& due, InterpEntry& before, u8* out, float f, std::vector<GxBlock>& blocks)
        : due_(due), before_(before), out_(out), f_(f), blocks_(blocks) {}
    void blend(size_t i, size_t pi);
    // Copies the rest of the due frame's commands.
    void finish() { copyTo(due_.frame->commands.size()); }

private:
    // Copies the due frame's commands up to `end` (at most their size) that are not copied yet.
    void copyTo(u64 end) {
        const std::vector<u8>& commands = due_.frame->commands;
        end = std::min<u64>(end, commands.size());
        if (end <= copied_) return;
        std::memcpy(out_ + copied_, commands.data() + copied_, end - copied_);
        copied_ = end;
    }

    template <int Columns>
    void blendMatrixRecord(size_t i, size_t pi, const u8* was, const u8* now, u8* dest);

    InterpEntry& due_;
    InterpEntry& before_;
    u8* out_;
    float f_;
    std::vector<GxBlock>& blocks_;
    u64 copied_ = 0;   // bytes of the due frame's commands in the output
    // The left 3x3 blocks of the last position matrix blended through its rotation, in both
    // frames, and its blended block. A game often loads a model's matrix for its normals too;
    // a normal matrix with the same nine words in both frames blends to the same nine words,
    // so it needs neither its own split nor its own blend.
    bool blockKept_ = false;
    float blockWas_[9], blockNow_[9], blockOut_[9];
};

// A paired matrix load of 3 x Columns words, with the matrices split once per entry.
template <int Columns>
void Blender::blendMatrixRecord(size_t i, size_t pi, const u8* was, const u8* now, u8* dest) {
    constexpr u32 kWords = 3 * Columns;
    float a[kWords], b[kWords], m[kWords];
    gxLoadFloats(was, a, kWords);
    gxLoadFloats(now, b, kWords);
    if (Columns == 3 && blockKept_ && std::memcmp(a, blockWas_, sizeof blockWas_) == 0 &&
        std::memcmp(b, blockNow_, sizeof blockNow_) == 0) {
        gxStoreFloats(dest, blockOut_, 9);
        return;
    }
    const InterpRotation* ra = before_.rotations.of(*before_.frame, pi, a, Columns);
    const InterpRotation* rb = due_.rotations.of(*due_.frame, i, b, Columns);
    if (blendMatrix<Columns>(a, b, ra, rb, f_, m) != 1) return;
    gxStoreFloats(dest, m, kWords);
    if (Columns == 4 && ra && rb) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                blockWas_[3 * r + c] = a[Columns * r + c];
                blockNow_[3 * r + c] = b[Columns * r + c];
                blockOut_[3 * r + c] = m[Columns * r + c];
            }
        blockKept_ = true;
    }
}

void Blender::blend(size_t i, size_t pi) {
    const GxFrame& due = *due_.frame;
    const GxFrame& before = *before_.frame;
    const GxDrawRecord& r = due.draws[i];
    const GxDrawRecord& p = before.draws[pi];
    const u8* now = due.commands.data() + r.offset;
    const u8* was = before.commands.data() + p.offset;
    u8* dest = out_ + r.offset;
    const float f = f_;
    // The bytes this record's blend may write: its words, its vertices, or the array address.
    const u64 written = r.kind == kGxDraw ? u64{r.count} * r.param : r.kind == kGxPositionArray ? 8 : u64{r.count} * 4;
    copyTo(r.offset + written);
    auto wordsFit = [&](u32 n) { return fits(due.commands, r.offset, u64{n} * 4) && fits(before.commands, p.offset, u64{n} * 4); };
    switch (r.kind) {
        case kGxPositionMatrixLoad:
            if (r.count == 12 && p.count == 12 && wordsFit(12)) blendMatrixRecord<4>(i, pi, was, now, dest);
            return;
        case kGxNormalMatrixLoad:
            if (r.count == 9 && p.count == 9 && wordsFit(9)) blendMatrixRecord<3>(i, pi, was, now, dest);
            return;
        case kGxTextureMatrixLoad: {
            if (!wordsFit(r.count)) return;
            for (u32 i = 0; i < r.count; ++i)
                if (std::fabs(gxLoadFloat(now + 4 * i) - gxLoadFloat(was + 4 * i)) > 0.5f) return;   // a scroll wrapped
            for (u32 i = 0; i < r.count; ++i)
                gxStoreFloat(dest + 4 * i, lerp(gxLoadFloat(was + 4 * i), gxLoadFloat(now + 4 * i), f));
            return;
        }
        case kGxLightLoad: {
            if (!wordsFit(r.count)) return;
            for (u32 i = 0; i < r.count; ++i) {
                if (((r.param + i) & 0xE) < 0xA) continue;   // only a light's position and direction
                const float a = gxLoadFloat(was + 4 * i), b = gxLoadFloat(now + 4 * i);
                if (std::fabs(b - a) <= 0.5f * std::max(std::fabs(b), std::fabs(a)) + 50) gxStoreFloat(dest + 4 * i, lerp(a, b, f));
            }
            return;
        }
        case kGxProjectionLoad: {
            if (r.count < 7 || !wordsFit(7) || gxLoadBe32(now + 24) != gxLoadBe32(was + 24)) return;
            float a[6], b[6];
            gxLoadFloats(was, a, 6);
            gxLoadFloats(now, b, 6);
            for (int i = 0; i < 6; ++i)
                if (std::fabs(b[i] - a[i]) > 0.5f * std::max(std::fabs(b[i]), std::fabs(a[i])) + 0.000001f) return;
            for (int i = 0; i < 6; ++i) gxStoreFloat(dest + 4 * i, lerp(a[i], b[i], f));
            return;
        }
        case kGxDraw: {
            // Every vertex's position must lie inside its vertex and the draw inside its frame.
            const u32 position = gxPositionBytes(r.posFormat, r.posComponents);
            const u64 size = u64{r.count} * r.param;
            if (r.posOffset + position > r.param || p.posOffset + position > r.param || !fits(due.commands, r.offset, size) ||
                !fits(before.commands, p.offset, size))
                return;
            interpVertices(was + p.posOffset, now + r.posOffset, dest + r.posOffset, r.count, r.param, r.posComponents,
                           r.posFormat, r.posFrac, f);
            return;
        }
        case kGxPositionArray: {
            // A stride below the position's size would read past the end of the snapshot.
            if (!r.snapshot || !p.snapshot || r.param < gxPositionBytes(r.posFormat, r.posComponents) ||
                !fits(due.commands, r.offset, 8))
                return;
            auto block = std::make_unique_for_overwrite<u8[]>(r.count);
            std::memcpy(block.get(), reinterpret_cast<const u8*>(r.snapshot), r.count);
            if (interpVertices(reinterpret_cast<const u8*>(p.snapshot), reinterpret_cast<const u8*>(r.snapshot),
                               block.get(), r.count / r.param, r.param, r.posComponents, r.posFormat, r.posFrac, f) != 1)
                return;
            const u64 address = reinterpret_cast<std::uintptr_t>(block.get());
            gxStoreBe32(dest, static_cast<u32>(address >> 32));
            gxStoreBe32(dest + 4, static_cast<u32>(address));
            blocks_.push_back({std::move(block), r.count});
            return;
        }
        default:
            return;
    }
}

// The blended positions of one build, packed one after another in the output's byte form,
// until the checks over all vertices allow writing them (16 bytes of slack for whole-register
// stores). Main thread only; kept for its storage.
u8* packedPositions(size_t size) {
    static std::vector<u8> packed;
    if (packed.size() < size + 16) packed.resize(size + 16);
    return packed.data();
}

// What the checks over all vertices decide: 2 a value out of range or a jump, 0 nothing
// moved, 1 blend (and the packed positions are copied into their vertices).
int finishPositions(bool wild, float largest, float extent, u8* out, const u8* packed, u32 count, u32 stride,
                    u32 bytes) {
    if (wild) return 2;
    // Finite values differ exactly when their difference is not zero, so the largest
    // difference also says whether anything moved.
    if (!(largest > 0)) return 0;
    if (largest > std::max(64.0f, 2 * extent)) return 2;
    for (u32 v = 0; v < count; ++v) std::memcpy(out + size_t{v} * stride, packed + size_t{v} * bytes, bytes);
    return 1;
}

// The position blend for one component type and count, known at compile time so that the
// loops unroll and reading and writing a component needs no dispatch. One pass reads both
// positions, collects the checks and packs the blended bytes aside.
template <u32 Type, u32 Components>
int blendPositions(const u8* previous, const u8* next, u8* out, u32 count, u32 stride, float scale, float f) {
    constexpr u32 kBytes = gxPositionBytes(Type, Components);
    constexpr u32 kStep = gxComponentSize(Type);
    u8* packed = packedPositions(size_t{count} * kBytes);
    float low[Components], high[Components];
    std::fill_n(low, Components, INFINITY);
    std::fill_n(high, Components, -INFINITY);
    float largest = 0;   // of |new - previous|
    u32 wild = 0;        // bit 31 set once a float's magnitude reached the range limit or was no number
    for (u32 v = 0; v < count; ++v) {
        const u8* a = previous + size_t{v} * stride;
        const u8* b = next + size_t{v} * stride;
        u8* o = packed + size_t{v} * kBytes;
#pragma GCC unroll 3
        for (u32 c = 0; c < Components; ++c) {
            float x, y;
            if constexpr (Type > kGxS16) {
                // Compared as integers: a magnitude's bits reach those of the limit exactly
                // when it is at least the limit, infinite or no number.
                const u32 xb = gxLoadBe32(a + c * kStep), yb = gxLoadBe32(b + c * kStep);
                wild |= ((xb & 0x7FFFFFFF) + kWildBias) | ((yb & 0x7FFFFFFF) + kWildBias);
                x = flt(xb), y = flt(yb);
            } else {
                // Integers scaled by at most 1 stay far inside the range.
                x = gxReadComponent(a, c, Type, scale), y = gxReadComponent(b, c, Type, scale);
            }
            low[c] = std::min(low[c], y);
            high[c] = std::max(high[c], y);
            const float d = y - x;
            largest = std::max(largest, std::fabs(d));
            gxWriteComponent(o, c, Type, scale, x + d * f);
        }
    }
    float extent = 0;
    for (u32 c = 0; c < Components; ++c) extent = std::max(extent, high[c] - low[c]);
    return finishPositions(wild >> 31, largest, extent, out, packed, count, stride, kBytes);
}

#if defined(__SSE2__)
// The float components of one position in the low lanes, the others zero; reads exactly the
// position's bytes.
template <u32 Components>
__m128i loadPosition(const u8* p) {
    auto word = [](const u8* q) {
        u32 w;
        std::memcpy(&w, q, 4);
        return _mm_cvtsi32_si128(static_cast<int>(w));
    };
    if constexpr (Components == 1) return word(p);
    else if constexpr (Components == 2) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    else return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), word(p + 8));
}

// Big-endian words to host order and back, in every lane: one byte shuffle in code built for
// SSSE3 (the compiler emits it for the shuffle written out here), SSE2's shifts otherwise.
template <bool Ssse3>
[[gnu::always_inline]] inline __m128i swapWords(__m128i v) {
    if constexpr (Ssse3) {
        using Bytes = char __attribute__((vector_size(16)));
#if defined(__clang__)
        return reinterpret_cast<__m128i>(__builtin_shufflevector(reinterpret_cast<Bytes>(v), reinterpret_cast<Bytes>(v), 3,
                                                                 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
#else
        return reinterpret_cast<__m128i>(
            __builtin_shuffle(reinterpret_cast<Bytes>(v), Bytes{3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12}));
#endif
    } else {
        return gxSwapWords(v);
    }
}

// Float positions, the components of a vertex side by side in one register: the same
// operations as the scalar blend, lane by lane, so the results are the same bits. The unused
// lanes hold zeros, which never count as out of range or moved. Inlined into a function built
// for SSSE3 or one built for SSE2 alone.
template <u32 Components, bool Ssse3>
[[gnu::always_inline]] inline int blendFloats(const u8* previous, const u8* next, u8* out, u32 count, u32 stride,
                                              float f) {
    constexpr u32 kBytes = 4 * Components;
    u8* packed = packedPositions(size_t{count} * kBytes);
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i limit = _mm_set1_epi32(static_cast<int>(std::bit_cast<u32>(kRange) - 1));
    const __m128 fraction = _mm_set1_ps(f);
    __m128 low = _mm_set1_ps(INFINITY), high = _mm_set1_ps(-INFINITY), largest = _mm_setzero_ps();
    __m128i wild = _mm_setzero_si128();
    for (u32 v = 0; v < count; ++v) {
        const __m128i xa = swapWords<Ssse3>(loadPosition<Components>(previous + size_t{v} * stride));
        const __m128i yb = swapWords<Ssse3>(loadPosition<Components>(next + size_t{v} * stride));
        wild = _mm_or_si128(wild, _mm_or_si128(_mm_cmpgt_epi32(_mm_and_si128(xa, magnitude), limit),
                                               _mm_cmpgt_epi32(_mm_and_si128(yb, magnitude), limit)));
        const __m128 x = _mm_castsi128_ps(xa), y = _mm_castsi128_ps(yb);
        low = _mm_min_ps(low, y);
        high = _mm_max_ps(high, y);
        const __m128 d = _mm_sub_ps(y, x);
        largest = _mm_max_ps(largest, _mm_and_ps(d, _mm_castsi128_ps(magnitude)));
        const __m128 blended = _mm_add_ps(x, _mm_mul_ps(d, fraction));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + size_t{v} * kBytes), swapWords<Ssse3>(_mm_castps_si128(blended)));
    }
    alignas(16) float lows[4], highs[4], largests[4];
    _mm_store_ps(lows, low);
    _mm_store_ps(highs, high);
    _mm_store_ps(largests, largest);
    float extent = 0, most = 0;
    for (u32 c = 0; c < Components; ++c) {
        extent = std::max(extent, highs[c] - lows[c]);
        most = std::max(most, largests[c]);
    }
    return finishPositions(_mm_movemask_epi8(wild) != 0, most, extent, out, packed, count, stride, kBytes);
}

template <u32 Components>
int blendFloatPositions(const u8* previous, const u8* next, u8* out, u32 count, u32 stride, float f) {
    return blendFloats<Components, false>(previous, next, out, count, stride, f);
}

template <u32 Components>
[[gnu::target("ssse3")]] int blendFloatPositionsSsse3(const u8* previous, const u8* next, u8* out, u32 count, u32 stride,
                                                       float f) {
    return blendFloats<Components, true>(previous, next, out, count, stride, f);
}

const bool kHostHasSsse3 = allBits(cpuid(1).c, 1u << 9);
#endif

template <u32 Type>
int blendType(const u8* previous, const u8* next, u8* out, u32 count, u32 stride, u32 components, float scale, float f) {
#if defined(__SSE2__)
    if constexpr (Type == kGxF32) {
        if (kHostHasSsse3) {
            switch (components) {
                case 1: return blendFloatPositionsSsse3<1>(previous, next, out, count, stride, f);
                case 2: return blendFloatPositionsSsse3<2>(previous, next, out, count, stride, f);
                default: return blendFloatPositionsSsse3<3>(previous, next, out, count, stride, f);
            }
        }
        switch (components) {
            case 1: return blendFloatPositions<1>(previous, next, out, count, stride, f);
            case 2: return blendFloatPositions<2>(previous, next, out, count, stride, f);
            default: return blendFloatPositions<3>(previous, next, out, count, stride, f);
        }
    }
#endif
    switch (components) {
        case 1: return blendPositions<Type, 1>(previous, next, out, count, stride, scale, f);
        case 2: return blendPositions<Type, 2>(previous, next, out, count, stride, scale, f);
        default: return blendPositions<Type, 3>(previous, next, out, count, stride, scale, f);
    }
}

}  // namespace

int interpMatrix(const float* previous, const float* next, const InterpRotation* a, const InterpRotation* b,
                 int columns, float f, float* out) {
    return columns == 4 ? blendMatrix<4>(previous, next, a, b, f, out) : blendMatrix<3>(previous, next, a, b, f, out);
}

int interpMatrix(const float* previous, const float* next, int columns, float f, float* out) {
    InterpRotation a, b;
    const bool split = columns == 4 ? decompose<4>(previous, a) && decompose<4>(next, b)
                                    : decompose<3>(previous, a) && decompose<3>(next, b);
    return interpMatrix(previous, next, split ? &a : nullptr, split ? &b : nullptr, columns, f, out);
}

const InterpRotation* InterpRotations::split(const GxFrame& frame, size_t index, const float* m, int columns) {
    if (slots_.size() != frame.draws.size()) {
        slots_.assign(frame.draws.size(), 0);
        // Room for a split of every record, so that the list never moves; the storage passes
        // from entry to entry, and only the matrices' part of it is ever touched.
        rotations_.reserve(frame.draws.size());
    }
    InterpRotation r;
    if (!(columns == 4 ? decompose<4>(m, r) : decompose<3>(m, r))) {
        slots_[index] = 1;
        return nullptr;
    }
    slots_[index] = static_cast<u32>(rotations_.size()) + 2;
    return &rotations_.emplace_back(r);
}

void InterpRotations::clear() {
    slots_.clear();
    rotations_.clear();
}

int interpVertices(const u8* previous, const u8* next, u8* out, u32 count, u32 stride, u32 components, u32 type,
                   u32 shift, float f) {
    if (count == 0 || components == 0) return 0;
    if (components > 3) return 2;   // not a position
    const float scale = gxComponentScale(shift);
    switch (type) {
        case kGxU8: return blendType<kGxU8>(previous, next, out, count, stride, components, scale, f);
        case kGxS8: return blendType<kGxS8>(previous, next, out, count, stride, components, scale, f);
        case kGxU16: return blendType<kGxU16>(previous, next, out, count, stride, components, scale, f);
        case kGxS16: return blendType<kGxS16>(previous, next, out, count, stride, components, scale, f);
        case kGxF32: return blendType<kGxF32>(previous, next, out, count, stride, components, scale, f);
        default: return blendType<7>(previous, next, out, count, stride, components, scale, f);   // read as floats, 2 bytes apart
    }
}

GxFramePtr interpBuild(double t, std::vector<u8>& bytes, std::vector<GxBlock>& blocks, float* fraction) {
    if (g_interpHistory.empty()) return nullptr;
    InterpTiming& timing = g_interpTiming;
    const double newest = g_interpHistory.back().displayTime;
    if (t >= newest && newest > timing.lastAskedTime) ++timing.starved;   // the display caught up with the game
    timing.lastAskedTime = t;

    size_t due = g_interpHistory.size() - 1;
    float f = 1;
    if (t < newest) {
        due = 0;
        while (g_interpHistory[due].displayTime <= t) ++due;
        if (due > 0) {
            const double from = g_interpHistory[due - 1].displayTime, to = g_interpHistory[due].displayTime;
            const double x = to > from ? (t - from) / (to - from) : 1;
            f = std::clamp(static_cast<float>(x), 0.0f, 1.0f);
        }
    }
    if (fraction) *fraction = f;

    InterpEntry& entry = g_interpHistory[due];
    const GxFrame& frame = *entry.frame;
    bytes.resize(frame.preamble.size() + frame.commands.size());
    std::copy(frame.preamble.begin(), frame.preamble.end(), bytes.begin());
    u8* out = bytes.data() + frame.preamble.size();

    if (f < 1 && due > 0 && !entry.cut && !frame.draws.empty() && entry.pairing.size() == frame.draws.size()) {
        InterpEntry& beforeEntry = g_interpHistory[due - 1];
        const size_t previousRecords = beforeEntry.frame->draws.size();
        Blender blender(entry, beforeEntry, out, f, blocks);
        for (size_t i = 0; i < frame.draws.size(); ++i) {
            const s32 p = entry.pairing[i];
            if (p < 0 || static_cast<size_t>(p) >= previousRecords) continue;
            blender.blend(i, static_cast<size_t>(p));
        }
        blender.finish();
    } else {
        std::copy(frame.commands.begin(), frame.commands.end(), out);
    }
    return entry.frame;
}

}  // namespace rt
