// Emboss texture coordinate generation: an earlier coordinate offset by the direction to a
// light projected onto the vertex's binormal and tangent; the expected texels per pixel
// come from that definition.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "render_fixture.h"

namespace render_test {
namespace {

constexpr Rgba kBackdrop{0, 0, 255, 255};

// The 4 x 4 RGB565 texture: one block, texel i = 4 y + x with distinct channels.
std::array<int, 3> texelColour(int i) {
    const int r = (2 * i) & 31, g = (4 * i + 3) & 63, b = (31 - 2 * i) & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

std::vector<std::uint8_t> texture565() {
    std::vector<std::uint8_t> t(32);
    for (int i = 0; i < 16; ++i) {
        const int r = (2 * i) & 31, g = (4 * i + 3) & 63, b = (31 - 2 * i) & 31;
        const unsigned v = unsigned(r) << 11 | unsigned(g) << 5 | unsigned(b);
        t[2 * i] = std::uint8_t(v >> 8), t[2 * i + 1] = std::uint8_t(v);
    }
    return t;
}

TEST_F(Renderer, EmbossCoordinatesShiftByTheLightAlongTheBinormals) {
    // A 128 x 128 quad with coordinates 0..1 over a repeating 4 x 4 texture: generation 0
    // passes them on, generation 1 embosses generation 0 with a light whose direction from
    // the quad is (0.25, 0.5, 0.83), and the stage samples generation 1.
    const float dir[3] = {0.25f, 0.5f, std::sqrt(1 - 0.25f * 0.25f - 0.5f * 0.5f)};
    struct Case {
        const char* name;
        std::array<float, 3> binormal, tangent;
        float normalScaleX;   // the normal matrix's x scale
        unsigned light;
        float ds, dt;         // the offsets the definition gives: L.binormal, L.tangent
        bool indexed = false; // normal, binormal and tangent each through an index of its own
        bool threeIndexBit = false;   // the VAT's three-index bit on direct vectors: they still lie in a row
    };
    const Case cases[] = {
        {"binormal along x", {1, 0, 0}, {0, 1, 0}, 1, 0, 0.25f, 0.5f},
        {"binormal along y", {0, 1, 0}, {1, 0, 0}, 1, 0, 0.5f, 0.25f},
        {"normal matrix doubles x", {1, 0, 0}, {0, 1, 0}, 2, 0, 0.5f, 0.5f},
        {"light 5", {1, 0, 0}, {0, 1, 0}, 1, 5, 0.25f, 0.5f},
        {"three indices", {0, 1, 0}, {1, 0, 0}, 1, 0, 0.5f, 0.25f, true},
        {"direct with the three-index bit", {0, 1, 0}, {1, 0, 0}, 1, 0, 0.5f, 0.25f, false, true},
    };
    const std::vector<std::uint8_t> texels = texture565();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder e = screenSetup(kBackdrop);
        textureStage(e);
        e.cp(0x50, 1u << 9 | (c.indexed ? 2u : 1u) << 11);   // position direct, normal direct or 8-bit indices
        e.cp(0x60, 1);                                        // texture coordinate 0 direct
        e.cp(0x73, 1 | 4u << 1 | 1u << 9 | 4u << 10 | 1u << 21 | 4u << 22 | (c.indexed || c.threeIndexBit ? 1u << 31 : 0));   // xyz, NBT, st floats
        // The indexed form's vectors, in reverse order so each index matters: tangent, binormal, normal.
        std::vector<std::uint8_t> vectors;
        for (const auto& vec : {c.tangent, c.binormal, std::array<float, 3>{0, 0, 1}})
            for (float f : vec) {
                const auto bits = std::bit_cast<std::uint32_t>(f);
                for (int shift = 24; shift >= 0; shift -= 8) vectors.push_back(std::uint8_t(bits >> shift));
            }
        e.u8(0x50).u16(0x11);   // the normal array
        put64(e, vectors.data());
        e.u32(std::uint32_t(vectors.size())).u8(0);
        e.cp(0xB1, 12);
        e.xfFloats(0x400, {c.normalScaleX, 0, 0, 0, 1, 0, 0, 0, 1});           // normal matrix 0
        // Every light but the case's points elsewhere.
        for (unsigned l = 0; l < 8; ++l) {
            const float k = l == c.light ? 1e6f : -1e6f;
            e.xfFloats(0x600 + 16 * l + 10, {164 + k * dir[0], 164 + k * dir[1], k * dir[2]});
        }
        e.xf(0x103F, {2});
        e.xf(0x1040, {5u << 7});                                  // regular, from coordinate 0
        e.xf(0x1041, {1u << 4 | 5u << 7 | 0u << 12 | c.light << 15});   // emboss of generation 0
        e.bp(0x00, 2 | 1u << 4);                                  // two generations, one channel, one stage
        e.bp(0x28, 1u << 3 | 1u << 6 | 7u << 19);                 // stage 0: map 0, coordinate 1
        e.bp(0x80, 1 | 1u << 2);                                  // repeat, nearest
        loadTexture(e, 0, texels.data(), 4, 4, 4);
        e.begin(aurora::gx::kQuads, 3, 4);
        for (auto [x, y] : {std::pair{100, 100}, {228, 100}, {228, 228}, {100, 228}}) {
            e.f32(float(x)).f32(float(y)).f32(0);
            if (c.indexed) {
                e.u8(2).u8(1).u8(0);   // normal, binormal, tangent
            } else {
                e.f32(0).f32(0).f32(1);   // normal
                for (float v : c.binormal) e.f32(v);
                for (float v : c.tangent) e.f32(v);
            }
            e.f32(float(x - 100) / 128).f32(float(y - 100) / 128);
        }
        present(e);
        expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
            if (x < 99 || x > 228 || y < 99 || y > 228) return kBackdrop;
            if (x < 101 || x > 226 || y < 101 || y > 226) return std::nullopt;
            const double s = (x + 0.5 - 100) / 128 + c.ds, t = (y + 0.5 - 100) / 128 + c.dt;
            auto texel = [](double v) -> std::optional<int> {
                const double f = v * 4 - std::floor(v * 4);
                if (f < 0.05 || f > 0.95) return std::nullopt;   // near a texel edge
                return int(std::floor(v * 4)) & 3;
            };
            const auto u = texel(s), v = texel(t);
            if (!u || !v) return std::nullopt;
            const auto colour = texelColour(4 * *v + *u);
            return Rgba{colour[0], colour[1], colour[2], 255};
        }, 1);
    }
}

}  // namespace
}  // namespace render_test
