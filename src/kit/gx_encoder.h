// Writes GX commands in the console's format, byte for byte as the game's SDK sends them
// through the write-gather pipe: for the kit's own GX calls and for tests of the stream.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace aurora::gx {

// Draw opcodes; the vertex format (0-7) is or-ed into the low three bits.
enum Primitive : std::uint8_t {
    kQuads = 0x80,
    kTriangles = 0x90,
    kTriangleStrip = 0x98,
    kTriangleFan = 0xA0,
    kLines = 0xA8,
    kLineStrip = 0xB0,
    kPoints = 0xB8,
};

class Encoder {
public:
    std::vector<std::uint8_t> bytes;

    // Raw big-endian values (vertex data, payloads).
    Encoder& u8(std::uint32_t v);
    Encoder& u16(std::uint32_t v);
    Encoder& u32(std::uint32_t v);
    Encoder& f32(float v);

    Encoder& nop() { return u8(0x00); }
    Encoder& invalidateVertexCache() { return u8(0x48); }
    Encoder& cp(std::uint8_t reg, std::uint32_t value) { return u8(0x08).u8(reg).u32(value); }
    // BP register reg with 24 bits of data.
    Encoder& bp(std::uint8_t reg, std::uint32_t data) { return u8(0x61).u32(std::uint32_t{reg} << 24 | (data & 0xFFFFFF)); }
    Encoder& xf(std::uint16_t address, std::span<const std::uint32_t> words);
    Encoder& xf(std::uint16_t address, std::initializer_list<std::uint32_t> words) { return xf(address, {words.begin(), words.size()}); }
    Encoder& xfFloats(std::uint16_t address, std::initializer_list<float> values);
    // Indexed XF load through array 12 + k (k = 0..3 for the loads A-D) of count words.
    Encoder& indexedXf(unsigned k, std::uint16_t index, std::uint16_t address, unsigned count);
    Encoder& callList(std::uint32_t address, std::uint32_t size) { return u8(0x40).u32(address).u32(size); }
    // A draw's header; its vertex data follows through the raw writers.
    Encoder& begin(Primitive primitive, unsigned format, std::uint16_t vertices) {
        return u8(primitive | (format & 7)).u16(vertices);
    }
};

}  // namespace aurora::gx
