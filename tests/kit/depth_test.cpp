// Copies of the EFB's depth in the z texture formats, and z textures that set or offset the
// depth of the pixels they draw; the expected bytes come from the 24-bit depths per pixel.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "render_fixture.h"

namespace render_test {
namespace {

constexpr Rgba kBackdrop{0, 0, 255, 255};
constexpr unsigned kPeControl = 0x43, kZ24 = 3;

// Clears the depth of an EFB rectangle to z: a display copy of the rectangle with its clear bit.
void clearDepth(Encoder& e, unsigned x, unsigned y, unsigned w, unsigned h, std::uint32_t z) {
    e.bp(0x51, z);
    e.bp(0x49, x | y << 10);
    e.bp(0x4A, (w - 1) | (h - 1) << 10);
    e.bp(0x52, 1u << 11 | 1u << 14);
}

// An EFB copy of (0, 0, size, size) into a texture at destination; of the depth when depth is set.
void copyTo(Encoder& e, std::vector<std::uint8_t>& destination, unsigned size, unsigned format, bool depth) {
    if (depth) e.bp(kPeControl, kZ24);   // the pixel format Z24 makes the copy read the depth
    e.u8(0x50).u16(0x35).u32(0).u32(0).u32(size).u32(size);
    e.u8(0x50).u16(0x36).u32(size).u32(size).u32(format).u8(0);
    e.u8(0x50).u16(0x37);
    put64(e, destination.data());
    e.bp(0x52, 0);
    if (depth) e.bp(kPeControl, 0);
}

std::optional<Rgba> inside(int x, int y, int x0, int y0, int size, const std::function<Rgba(int u, int v)>& texel) {
    if (x > x0 && x < x0 + size - 1 && y > y0 && y < y0 + size - 1) return texel(x - x0, y - y0);
    if (x < x0 - 1 || x > x0 + size || y < y0 - 1 || y > y0 + size) return kBackdrop;
    return std::nullopt;
}

TEST_F(Renderer, EfbDepthCopiesTakeTheBitsOfEachZFormat) {
    // Four 32 x 32 squares of the EFB's corner cleared to four depths, copied in each z format
    // and drawn again 1:1 with the texture format a game loads that copy with.
    const std::uint32_t depths[4] = {0x123440, 0x89AB90, 0xFEDC60, 0x4F0A20};
    auto depthAt = [&](int u, int v) { return depths[(u >= 32) + 2 * (v >= 32)]; };
    auto grey = [](std::uint32_t i) { int v = int(i); return Rgba{v, v, v, v}; };
    struct Case {
        const char* name;
        unsigned copyFormat, textureFormat;
        std::function<Rgba(std::uint32_t z)> texel;
    };
    const Case cases[] = {
        {"Z4", 0x20, 0, [&](std::uint32_t z) { return grey((z >> 20) * 17); }},
        {"Z8", 0x21, 1, [&](std::uint32_t z) { return grey(z >> 16); }},
        {"Z8M", 0x29, 1, [&](std::uint32_t z) { return grey(z >> 8 & 255); }},
        {"Z8L", 0x2A, 1, [&](std::uint32_t z) { return grey(z & 255); }},
        {"Z16", 0x23, 3, [](std::uint32_t z) { int i = int(z >> 8 & 255); return Rgba{i, i, i, int(z >> 16)}; }},
        {"Z16L", 0x2C, 3, [](std::uint32_t z) { int i = int(z & 255); return Rgba{i, i, i, int(z >> 8 & 255)}; }},
        {"Z24X8", 6, 6, [](std::uint32_t z) { return Rgba{int(z >> 16), int(z >> 8 & 255), int(z & 255), 255}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> destination(64 * 64 * 4, 0);
        Encoder e = screenSetup(kBackdrop);
        e.bp(0x40, 0x10);   // depth updates for the clears
        for (unsigned i = 0; i < 4; ++i) clearDepth(e, 32 * (i & 1), 32 * (i >> 1), 32, 32, depths[i]);
        e.bp(0x40, 0);
        copyTo(e, destination, 64, c.copyFormat, true);
        textureStage(e);
        loadTexture(e, 0, destination.data(), 64, 64, c.textureFormat);
        quad(e, 200, 100, 264, 164, {255, 255, 255, 255});
        present(e);
        expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
            if (x < 70 && y < 70) return std::nullopt;   // the corner, cleared by the copies
            return inside(x, y, 200, 100, 64, [&](int u, int v) { return c.texel(depthAt(u, v)); });
        }, 2, true);   // a depth near 1 keeps its lowest bit or two only within float precision
    }
}

// The 24-bit depth of a quad drawn at z by the screen set-up (its depth is -z of 2^24 - 1).
float zFor(std::uint32_t z24) { return -static_cast<float>(z24) / 16777215.0f; }

TEST_F(Renderer, ZTexturesReplaceOrOffsetThePixelDepth) {
    // A 4 x 4 texture drawn over a 64 x 64 quad with the z texture on sets each pixel's depth
    // from its texel; a depth copy in Z24X8 drawn again 1:1 shows the depths as R, G, B.
    struct Texel {
        std::uint8_t r, g, b, a;
    };
    auto texelAt = [](int x, int y) {   // distinct bytes per texel and channel
        const int i = 4 * y + x;
        return Texel{std::uint8_t(16 * i + 5), std::uint8_t(200 - 9 * i), std::uint8_t(7 * i + 60), std::uint8_t(13 * i + 20)};
    };
    // The texels in one block of their format: I8 (the red bytes), IA8 (alpha, then red as
    // intensity) or RGBA8 (alpha and red pairs, then green and blue pairs).
    auto texture = [&](unsigned format) {
        std::vector<std::uint8_t> t(64, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const Texel c = texelAt(x, y);
                const int i = 4 * y + x;
                if (format == 1) t[8 * y + x] = c.r;
                else if (format == 3) t[2 * i] = c.a, t[2 * i + 1] = c.r;
                else t[2 * i] = c.a, t[2 * i + 1] = c.r, t[32 + 2 * i] = c.g, t[32 + 2 * i + 1] = c.b;
            }
        return t;
    };
    struct Case {
        const char* name;
        unsigned type, op, format;
        std::uint32_t bias, quadZ;
        std::function<std::uint32_t(Texel)> value;   // the texel as the z texture's number
    };
    const Case cases[] = {
        {"U8 replace", 0, 2, 1, 0x123400, 0x700000, [](Texel c) { return std::uint32_t(c.r); }},
        {"U16 replace", 1, 2, 3, 0x400000, 0x700000, [](Texel c) { return std::uint32_t(c.a) << 8 | c.r; }},
        {"U24 replace", 2, 2, 6, 0, 0x700000, [](Texel c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; }},
        {"U8 add", 0, 1, 1, 0x001000, 0x300000, [](Texel c) { return std::uint32_t(c.r); }},
        {"U16 add", 1, 1, 3, 0x020000, 0x300000, [](Texel c) { return std::uint32_t(c.a) << 8 | c.r; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> texels = texture(c.format);
        std::vector<std::uint8_t> destination(64 * 64 * 4, 0);
        Encoder e = screenSetup(kBackdrop);
        textureStage(e);
        e.bp(0x80, 1 | 1 << 2);   // repeat, nearest
        loadTexture(e, 0, texels.data(), 4, 4, c.format);
        e.bp(0xF4, c.bias);
        e.bp(0xF5, c.type | c.op << 2);
        e.bp(0x40, 1 | 7u << 1 | 1u << 4);   // depth test always passing, depth updates
        quad(e, 0, 0, 64, 64, {255, 255, 255, 255}, zFor(c.quadZ));
        e.bp(0x40, 0);
        e.bp(0xF5, 0);
        copyTo(e, destination, 64, 6, true);
        loadTexture(e, 0, destination.data(), 64, 64, 6);
        e.bp(0x80, 0);
        quad(e, 200, 100, 264, 164, {255, 255, 255, 255});
        present(e);
        expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
            if (x < 70 && y < 70) return std::nullopt;   // the z-textured quad
            return inside(x, y, 200, 100, 64, [&](int u, int v) {
                std::uint32_t z = c.value(texelAt(u / 16, v / 16)) + c.bias + (c.op == 1 ? c.quadZ : 0);
                z &= 0xFFFFFF;
                return Rgba{int(z >> 16), int(z >> 8 & 255), int(z & 255), 255};
            });
        }, 2, true);
    }
}

}  // namespace
}  // namespace render_test
