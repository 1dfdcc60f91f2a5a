/*
 * Builds a command stream by appending to one byte vector, with wider values split into bytes high
 * end first. Each writer returns the encoder so that calls chain.
 */
#include "kit/gx_encoder.h"

#include <bit>

namespace aurora::gx {

Encoder& Encoder::u8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
}

Encoder& Encoder::u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
Encoder& Encoder::u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
Encoder& Encoder::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

Encoder& Encoder::xf(std::uint16_t address, std::span<const std::uint32_t> words) {
    // The count field holds one less than the number of words, so at least one is needed.
    u8(0x10).u16(static_cast<std::uint32_t>(words.size() - 1)).u16(address);
    for (std::uint32_t w : words) u32(w);
    return *this;
}

Encoder& Encoder::xfFloats(std::uint16_t address, std::initializer_list<float> values) {
    u8(0x10).u16(static_cast<std::uint32_t>(values.size() - 1)).u16(address);
    for (float v : values) f32(v);
    return *this;
}

Encoder& Encoder::indexedXf(unsigned k, std::uint16_t index, std::uint16_t address, unsigned count) {
    // The last half-word packs count - 1 above a 12-bit address: 12 words to 0x020 give 0xB020.
    return u8(0x20 + 8 * (k & 3)).u16(index).u16((count - 1) << 12 | (address & 0xFFF));
}

}  // namespace aurora::gx
