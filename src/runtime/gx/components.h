// Vertex position components as the command bytes hold them: big-endian integers scaled by
// 2^-shift, or big-endian floats, by the component type of the vertex attribute table.
#pragma once
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ctx.h"

namespace rt {

enum GxComponentType : u32 { kGxU8 = 0, kGxS8 = 1, kGxU16 = 2, kGxS16 = 3, kGxF32 = 4 };

// Bytes between two components: 1 for 8-bit types, 4 for floats, 2 for every other code.
constexpr u32 gxComponentSize(u32 type) { return type <= kGxS8 ? 1 : type == kGxF32 ? 4 : 2; }

// Bytes one position of `components` components spans. Codes above 4 are read as floats,
// so their last component reaches 4 bytes.
constexpr u32 gxPositionBytes(u32 type, u32 components) {
    if (!components) return 0;
    return (components - 1) * gxComponentSize(type) + (type >= kGxF32 ? 4 : gxComponentSize(type));
}

// 2^-shift, built from its exponent bits (shifts up to 31 stay normal floats).
inline float gxComponentScale(u32 shift) { return flt((127 - (shift & 31)) << 23); }

inline u32 gxLoadBe16(const u8* p) { return static_cast<u32>(p[0]) << 8 | p[1]; }
inline u32 gxLoadBe32(const u8* p) { return gxLoadBe16(p) << 16 | gxLoadBe16(p + 2); }
inline void gxStoreBe16(u8* p, u32 v) { p[0] = static_cast<u8>(v >> 8), p[1] = static_cast<u8>(v); }
inline void gxStoreBe32(u8* p, u32 v) { gxStoreBe16(p, v >> 16), gxStoreBe16(p + 2, v); }
inline float gxLoadFloat(const u8* p) { return flt(gxLoadBe32(p)); }
inline void gxStoreFloat(u8* p, float v) { gxStoreBe32(p, bits32(v)); }
#if defined(__SSE2__)
// Big-endian words to host order and back, in every 32-bit lane (SSE2 has no byte shuffle).
inline __m128i gxSwapWords(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}
#endif

// n big-endian floats (XF words) as host floats, and back; four at a time where SSE2 is there.
inline void gxLoadFloats(const u8* p, float* out, u32 n) {
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         gxSwapWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i))));
#endif
    for (; i < n; ++i) out[i] = gxLoadFloat(p + 4 * i);
}
inline void gxStoreFloats(u8* p, const float* in, u32 n) {
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), gxSwapWords(_mm_castps_si128(_mm_loadu_ps(in + i))));
#endif
    for (; i < n; ++i) gxStoreFloat(p + 4 * i, in[i]);
}

// Component `i` of the position at p.
inline float gxReadComponent(const u8* p, u32 i, u32 type, float scale) {
    p += i * gxComponentSize(type);
    switch (type) {
        case kGxU8: return static_cast<float>(p[0]) * scale;
        case kGxS8: return static_cast<float>(static_cast<s8>(p[0])) * scale;
        case kGxU16: return static_cast<float>(gxLoadBe16(p)) * scale;
        case kGxS16: return static_cast<float>(static_cast<s16>(gxLoadBe16(p))) * scale;
        default: return gxLoadFloat(p);
    }
}

// Writes component `i`: a float as it is, an integer as the nearest value of its type
// (ties to even), clamped to the type's range. Clamping to the integer bounds before
// rounding gives the same value and keeps rint within its exact range; rint rounds as
// nearbyint does in the default rounding mode and compiles inline.
inline void gxWriteComponent(u8* p, u32 i, u32 type, float scale, float value) {
    p += i * gxComponentSize(type);
    if (type > kGxS16) return gxStoreFloat(p, value);
    static constexpr float kLow[4] = {0, -128, 0, -32768}, kHigh[4] = {255, 127, 65535, 32767};
    const float q = std::rint(std::clamp(value / scale, kLow[type], kHigh[type]));
    const s32 v = static_cast<s32>(q);
    if (type <= kGxS8) p[0] = static_cast<u8>(v);
    else gxStoreBe16(p, static_cast<u32>(v));
}

}  // namespace rt
