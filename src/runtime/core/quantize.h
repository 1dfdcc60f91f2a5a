// Quantized paired-single elements: the graphics quantization registers' types and scales,
// and the conversion of one element between its memory form and a double.
#pragma once
#include "ctx.h"

namespace rt {

// One half of a GQR: the element type (0-3 float, 4 u8, 5 u16, 6 s8, 7 s16) and the scale
// as a signed power of two.
struct Quant {
    u32 type;
    s32 scale;
};

Quant gqrLoadQuant(u32 gqr);
Quant gqrStoreQuant(u32 gqr);

// Bytes one element of the type takes in memory.
u32 quantElementSize(u32 type);

// The element's raw bits (zero-extended) as a value: integers scaled by 2^-scale, floats as
// the single-precision pattern, never scaled.
double dequantize(u32 raw, Quant q);

// The value as an element's raw bits: integers scaled by 2^scale, clamped to the type's
// range and truncated toward zero (NaN gives 0); floats rounded to single, never scaled.
u32 quantize(double v, Quant q);

}  // namespace rt
