/*
 * Converts single elements between their guest memory bits and doubles. A caller takes the load or
 * store half of a GQR as a type and signed scale and passes it to dequantize or quantize; no state
 * is kept between calls.
 */
#include "runtime/core/quantize.h"

#include <cmath>

namespace rt {

// A 6-bit two's complement field: 32 to 63 stand for -32 to -1.
static s32 scaleField(u32 bits) { return static_cast<s32>((bits & 0x3F) ^ 0x20) - 0x20; }

// The load half is the upper 16 bits, the store half the lower: 0x3F070000 loads as type 7 with
// scale -1.
Quant gqrLoadQuant(u32 gqr) { return {(gqr >> 16) & 7, scaleField(gqr >> 24)}; }
Quant gqrStoreQuant(u32 gqr) { return {gqr & 7, scaleField(gqr >> 8)}; }

u32 quantElementSize(u32 type) {
    switch (type) {
    case 4:
    case 6: return 1;
    case 5:
    case 7: return 2;
    default: return 4;
    }
}

double dequantize(u32 raw, Quant q) {
    double v;
    switch (q.type) {
    case 4: v = static_cast<u8>(raw); break;
    case 5: v = static_cast<u16>(raw); break;
    case 6: v = static_cast<s8>(raw); break;
    case 7: v = static_cast<s16>(raw); break;
    default: return flt(raw);
    }
    return std::ldexp(v, -q.scale);
}

u32 quantize(double v, Quant q) {
    double lo, hi;
    switch (q.type) {
    case 4: lo = 0; hi = 255; break;
    case 5: lo = 0; hi = 65535; break;
    case 6: lo = -128; hi = 127; break;
    case 7: lo = -32768; hi = 32767; break;
    default: return bits32(static_cast<float>(v));
    }
    if (std::isnan(v)) return 0;
    // Clamping must precede the cast, which is undefined for values out of range. For u8, 1.5 at
    // scale 8 becomes 384 and then 255; for s8, -1.3 at scale 1 becomes -2.6, then -2, stored as
    // 0xFE.
    double scaled = std::fmin(std::fmax(std::ldexp(v, q.scale), lo), hi);
    s32 n = static_cast<s32>(scaled);  // in range after the clamp: truncates toward zero
    return static_cast<u32>(n) & (quantElementSize(q.type) == 1 ? 0xFFu : 0xFFFFu);
}

}  // namespace rt
