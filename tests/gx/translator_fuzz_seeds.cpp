// Writes the seed inputs of the GX translator's fuzz target (layout in translator_fuzz.cpp)
// into the folder named by the first argument.
#include <cstdio>
#include <string>

#include "kit/gx_encoder.h"

namespace {

using aurora::gx::Encoder;

// piece: 0 one byte, 1 two, 2 four, 3 all at once.
void write(const std::string& path, unsigned piece, std::uint32_t at, const Encoder& memory, const Encoder& commands) {
    Encoder seed;
    seed.u8(piece).u32(at).u16(static_cast<std::uint32_t>(memory.bytes.size()));
    seed.bytes.insert(seed.bytes.end(), memory.bytes.begin(), memory.bytes.end());
    seed.bytes.insert(seed.bytes.end(), commands.bytes.begin(), commands.bytes.end());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string dir = argv[1];

    // A display list with a direct draw, called from the stream.
    Encoder list;
    list.begin(aurora::gx::kTriangles, 0, 3);
    for (int i = 0; i < 9; ++i) list.f32(static_cast<float>(i));
    list.bp(0x4F, 0x00FF20);
    Encoder calls;
    calls.cp(0x50, 1u << 9).cp(0x70, 1u | 4u << 1).callList(0x80001000, static_cast<std::uint32_t>(list.bytes.size()));
    calls.callList(0x80001000, 0x100).xf(0x1020, {1, 2, 3, 4, 5, 6, 0});
    write(dir + "/list.bin", 2, 0x1000, list, calls);

    // Indexed positions and an indexed XF load from an array near the end of memory.
    Encoder array;
    for (int i = 0; i < 64; ++i) array.f32(static_cast<float>(i));
    Encoder indexed;
    indexed.cp(0x50, 3u << 9 | 2u << 13).cp(0x70, 1u | 4u << 1 | 5u << 14).cp(0xA0, 0x81FFFF00).cp(0xB0, 12);
    indexed.cp(0xA2, 0x81FFFF00).cp(0xB2, 4).cp(0xAC, 0x81FFFF00).cp(0xBC, 48).indexedXf(0, 2, 0, 12);
    indexed.begin(aurora::gx::kQuads, 0, 4).u16(0).u8(1).u16(0xFFFF).u8(2).u16(20).u8(3).u16(5).u8(0);
    write(dir + "/arrays.bin", 3, 0x1FFFF00, array, indexed);

    // A palette, a colour-indexed texture, copies and the PE interrupts.
    Encoder texels;
    for (int i = 0; i < 64; ++i) texels.u8(static_cast<std::uint32_t>(i));
    Encoder tex;
    tex.bp(0x64, 0x00002000 >> 5).bp(0x65, 768 | 1u << 10).bp(0x88, 7 | 7u << 10 | 9u << 20).bp(0x98, 768);
    tex.bp(0x94, 0x00002000 >> 5).bp(0x49, 0).bp(0x4A, 319 | 239u << 10).bp(0x4B, 0x00100000 >> 5);
    tex.bp(0x52, 12u << 3).bp(0x52, 1u << 14).bp(0x45, 0).bp(0x48, 7).bp(0xFE, 0xFF).bp(0x40, 0x17);
    write(dir + "/textures.bin", 0, 0x2000, texels, tex);
    return 0;
}
