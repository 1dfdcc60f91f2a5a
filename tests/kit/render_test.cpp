// Pictures of GX streams drawn by the renderer, against expectations computed per pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "render_fixture.h"

namespace render_test {
namespace {

using aurora::gx::kQuads;
using aurora::gx::kTriangles;

TEST_F(Renderer, ColouredTriangleInterpolatesItsVertexColours) {
    Encoder e = screenSetup({10, 20, 30, 255});
    const V a{100, 50, 0, {255, 0, 0, 255}}, b{500, 100, 0, {0, 255, 0, 255}}, c{200, 400, 0, {0, 0, 255, 255}};
    draw(e, kTriangles, {a, b, c});
    present(e);
    auto picture = render(e);
    expectPicture(picture, [&](int x, int y) -> std::optional<Rgba> {
        if (auto w = inside(a.x, a.y, b.x, b.y, c.x, c.y, x, y))
            return Rgba{int(std::lround(255 * w->w0)), int(std::lround(255 * w->w1)), int(std::lround(255 * w->w2)), 255};
        if (coverage(a.x, a.y, b.x, b.y, c.x, c.y, x, y) == false) return Rgba{10, 20, 30, 255};
        return std::nullopt;
    });
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

constexpr Rgba kBackground{0, 0, 255, 255};

// One full-screen-ish quad's colour at its centre region, the rest the background.
std::optional<Rgba> inQuad(int x, int y, int x0, int y0, int x1, int y1, Rgba in, Rgba out) {
    if (x > x0 && x < x1 - 1 && y > y0 && y < y1 - 1) return in;
    if (x < x0 - 1 || x > x1 || y < y0 - 1 || y > y1) return out;
    return std::nullopt;
}

int clampByte(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

TEST_F(Renderer, TevCombinersComputeTheirFormula) {
    // Registers C0, C1, C2 and konstant 0; each case one stage d + or - lerp(a, b, c) + bias, scaled.
    const Rgba c0{200, 100, 50, 255}, c1{20, 60, 220, 128}, c2{40, 40, 40, 64}, k0{64, 128, 192, 32};
    auto reg = [](Encoder& e, unsigned i, Rgba c, bool konst) {
        std::uint32_t type = konst ? 1u << 23 : 0;
        e.bp(std::uint8_t(0xE0 + 2 * i), std::uint32_t(c[0]) | std::uint32_t(c[3]) << 12 | type);
        e.bp(std::uint8_t(0xE1 + 2 * i), std::uint32_t(c[2]) | std::uint32_t(c[1]) << 12 | type);
    };
    struct Case {
        const char* what;
        unsigned a, b, c, d, bias, sub, scale;
        std::function<double(int channel)> expect;   // 0..255
    };
    auto lerp = [&](Rgba a, Rgba b, double c, int ch) { return a[ch] * (1 - c / 255) + b[ch] * c / 255; };
    const Case cases[] = {
        {"lerp C0 to C1 by konst", 2, 4, 14, 15, 0, 0, 0, [&](int ch) { return lerp(c0, c1, k0[ch], ch); }},
        {"C2 plus C0", 15, 15, 15, 2, 0, 0, 0, [&](int ch) { return c0[ch] * 1.0; }},
        {"C2 plus C1 times one, plus half", 15, 4, 12, 6, 1, 0, 0, [&](int ch) { return c2[ch] + c1[ch] + 127.5; }},
        {"C0 minus C2 (d minus lerp)", 15, 6, 12, 2, 0, 1, 0, [&](int ch) { return c0[ch] - c2[ch] * 1.0; }},
        {"C1 scaled by two", 15, 15, 15, 4, 0, 0, 1, [&](int ch) { return c1[ch] * 2.0; }},
        {"C0 halved", 15, 15, 15, 2, 0, 0, 3, [&](int ch) { return c0[ch] * 0.5; }},
        {"C0 alpha broadcast times C1", 15, 3, 4, 15, 0, 0, 0, [&](int ch) { return c1[ch] * 255.0 / 255 * c0[3] / 255; }},
        {"rasterised colour minus half", 15, 15, 15, 10, 2, 0, 0, [&](int) { return 255 - 127.5; }},
        {"compare red: C0 > C1 gives konst", 2, 4, 14, 15, 3, 0, 0, [&](int ch) { return k0[ch] * 1.0; }},
        {"compare red equal: C0 == C1 fails", 2, 4, 14, 15, 3, 1, 0, [&](int) { return 0.0; }},
        {"compare per channel: C0 > C1", 2, 4, 14, 15, 3, 0, 3, [&](int ch) { return c0[ch] > c1[ch] ? k0[ch] : 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder e = screenSetup(kBackground);
        reg(e, 1, c0, false), reg(e, 2, c1, false), reg(e, 3, c2, false), reg(e, 0, k0, true);
        e.bp(0xF6, 0 | 1 << 2 | 0x0C << 4);   // stage 0 konst colour: K0
        e.bp(0xC0, colourEnv(c.a, c.b, c.c, c.d, c.bias, c.sub, c.scale));
        quad(e, 100, 100, 300, 200, {255, 255, 255, 255});
        present(e);
        auto picture = render(e);
        Rgba want{clampByte(c.expect(0)), clampByte(c.expect(1)), clampByte(c.expect(2)), 0};
        expectPicture(picture, [&](int x, int y) { return inQuad(x, y, 100, 100, 300, 200, want, kBackground); }, 2);
    }
}

TEST_F(Renderer, AlphaTestDiscardsBelowTheReference) {
    Encoder e = screenSetup(kBackground);
    e.bp(0xF3, 128 | 4u << 16 | 0u << 19 | 1u << 22);   // alpha > 128 OR never
    // Alpha across the quad from 0 at x = 0 to 255 at x = 256.
    draw(e, aurora::gx::kQuads, {{0, 0, 0, {255, 0, 0, 0}}, {256, 0, 0, {255, 0, 0, 255}},
                                  {256, 100, 0, {255, 0, 0, 255}}, {0, 100, 0, {255, 0, 0, 0}}});
    present(e);
    auto picture = render(e);
    expectPicture(picture, [&](int x, int y) -> std::optional<Rgba> {
        if (y >= 100 || x >= 256) return kBackground;
        double alpha = (x + 0.5) / 256 * 255;
        if (std::abs(alpha - 128) < 3 || y == 99 || y == 0) return std::nullopt;
        return alpha > 128 ? Rgba{255, 0, 0, 255} : kBackground;
    }, 1);
}

TEST_F(Renderer, BlendingMixesBySourceAlphaAndSubtracts) {
    struct Case {
        const char* what;
        std::uint32_t blend;
        Rgba expect;
    };
    // Source red at alpha 64 over the blue background.
    const double a = 64.0 / 255;
    const Case cases[] = {
        {"source alpha, inverse source alpha", 0x18 | 1 | 4u << 8 | 5u << 5,
         {clampByte(255 * a), 0, clampByte(255 * (1 - a)), 0}},
        {"one, one", 0x18 | 1 | 1u << 8 | 1u << 5, {255, 0, 255, 0}},
        {"subtract: destination minus source", 0x18 | 1 | 1u << 11, {0, 0, 255, 0}},
        {"logic op invert copy", 0x18 | 2 | 12u << 12, {0, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder e = screenSetup(kBackground);
        e.bp(0x41, c.blend);
        quad(e, 50, 50, 150, 150, {255, 0, 0, 64});
        e.bp(0x41, 0x18);
        present(e);
        expectPicture(render(e), [&](int x, int y) { return inQuad(x, y, 50, 50, 150, 150, c.expect, kBackground); }, 2);
    }
}

TEST_F(Renderer, DepthTestKeepsTheNearerSurface) {
    Encoder e = screenSetup(kBackground);
    e.bp(0x40, 1 | 3u << 1 | 1u << 4);   // LEQUAL, updates
    // The orthographic projection gives depth = -z (near 0, far 1).
    quad(e, 100, 100, 300, 300, {255, 0, 0, 255}, -0.5f);   // nearer, drawn first
    quad(e, 200, 200, 400, 400, {0, 255, 0, 255}, -0.8f);   // farther: hidden where they overlap
    e.bp(0x40, 1 | 4u << 1);                                  // GREATER, no updates
    quad(e, 350, 50, 450, 150, {255, 255, 0, 255}, -0.1f);  // nearer than the clear depth: fails
    present(e);
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto red = inQuad(x, y, 100, 100, 300, 300, {255, 0, 0, 255}, {1, 1, 1, 1});
        auto green = inQuad(x, y, 200, 200, 400, 400, {0, 255, 0, 255}, {1, 1, 1, 1});
        if (!red || !green) return std::nullopt;
        if ((*red)[0] == 255) return red;
        if ((*green)[1] == 255) return green;
        return kBackground;
    }, 1);
}

TEST_F(Renderer, CullingFollowsTheWinding) {
    // On screen (rows going down) a, b, c runs clockwise: the console's front face.
    const V a{100, 100, 0, {255, 255, 255, 255}}, b{300, 100, 0, {255, 255, 255, 255}}, c{100, 300, 0, {255, 255, 255, 255}};
    const V d{400, 100, 0, {255, 0, 0, 255}}, f{400, 300, 0, {255, 0, 0, 255}}, g{600, 100, 0, {255, 0, 0, 255}};
    struct Case {
        const char* what;
        unsigned cull;   // GEN_MODE bits 14-15: 1 back faces, 2 front faces, 3 all
        bool front, back;
    };
    for (const Case& k : {Case{"none", 0, true, true}, Case{"back", 1, true, false}, Case{"front", 2, false, true},
                          Case{"all", 3, false, false}}) {
        SCOPED_TRACE(k.what);
        Encoder e = screenSetup(kBackground);
        e.bp(0x00, 1u << 4 | k.cull << 14);
        draw(e, kTriangles, {a, b, c});   // clockwise
        draw(e, kTriangles, {d, f, g});   // counter-clockwise
        present(e);
        expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
            auto inFront = coverage(a.x, a.y, b.x, b.y, c.x, c.y, x, y);
            auto inBack = coverage(d.x, d.y, f.x, f.y, g.x, g.y, x, y);
            if (!inFront || !inBack) return std::nullopt;
            if (*inFront) return k.front ? Rgba{255, 255, 255, 255} : kBackground;
            if (*inBack) return k.back ? Rgba{255, 0, 0, 255} : kBackground;
            return kBackground;
        }, 1);
    }
}

TEST_F(Renderer, EfbCopySampledByASecondPass) {
    std::vector<std::uint8_t> destination(64 * 64 * 4, 0);   // where the console would write the copy
    Encoder e = screenSetup(kBackground);
    // First pass: four coloured squares in the 64 x 64 corner.
    quad(e, 0, 0, 32, 32, {255, 0, 0, 255});
    quad(e, 32, 0, 64, 32, {0, 255, 0, 255});
    quad(e, 0, 32, 32, 64, {255, 255, 0, 255});
    quad(e, 32, 32, 64, 64, {255, 255, 255, 255});
    e.u8(0x50).u16(0x35).u32(0).u32(0).u32(64).u32(64);
    e.u8(0x50).u16(0x36).u32(64).u32(64).u32(6).u8(0);
    e.u8(0x50).u16(0x37);
    put64(e, destination.data());
    e.bp(0x52, 1u << 11);   // copy to a texture, clearing the source
    // Second pass: the copy drawn twice as large at (200, 100).
    textureStage(e);
    loadTexture(e, 0, destination.data(), 64, 64, 6);
    quad(e, 200, 100, 328, 228, {255, 255, 255, 255});
    present(e);
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        if (x >= 200 && x < 328 && y >= 100 && y < 228) {
            int u = (x - 200) / 2, v = (y - 100) / 2;
            if (u == 31 || u == 32 || v == 31 || v == 32 || x == 200 || x == 327 || y == 100 || y == 227) return std::nullopt;
            if (u < 32 && v < 32) return Rgba{255, 0, 0, 255};
            if (v < 32) return Rgba{0, 255, 0, 255};
            if (u < 32) return Rgba{255, 255, 0, 255};
            return Rgba{255, 255, 255, 255};
        }
        if (x == 199 || x == 328 || y == 99 || y == 228) return std::nullopt;
        return kBackground;   // the first pass's squares were cleared by the copy
    }, 1);
}

TEST_F(Renderer, EfbCopiesTakeTheirFormatsChannels) {
    // One colour copied in each format and drawn again: what the later load samples.
    const int r = 200, g = 100, b = 50, a = 120;
    auto narrow = [](int v, int n) {
        int x = v >> (8 - n), wide = 0;
        for (int shift = 8 - n; shift > -n; shift -= n) wide |= shift >= 0 ? x << shift : x >> -shift;
        return wide;
    };
    const int y = std::clamp(int(std::lround(0.257 * r + 0.504 * g + 0.098 * b + 16)), 0, 255);
    struct Case {
        const char* name;
        unsigned copyFormat, textureFormat;
        Rgba want;
    };
    const Case cases[] = {
        {"I4", 0x0, 0, {narrow(y, 4), narrow(y, 4), narrow(y, 4), narrow(y, 4)}},
        {"I8", 0x1, 1, {y, y, y, y}},
        {"IA8", 0x3, 3, {y, y, y, a}},
        {"RGB565", 0x4, 4, {narrow(r, 5), narrow(g, 6), narrow(b, 5), 255}},
        {"RGBA8", 0x6, 6, {r, g, b, a}},
        {"R8", 0x28, 1, {r, r, r, r}},
        {"A8", 0x27, 1, {a, a, a, a}},
        {"RG8", 0x2B, 3, {g, g, g, r}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> destination(64 * 64 * 4, 0);
        Encoder e = screenSetup(kBackground);
        quad(e, 0, 0, 64, 64, {r, g, b, a});
        e.u8(0x50).u16(0x35).u32(0).u32(0).u32(64).u32(64);
        e.u8(0x50).u16(0x36).u32(64).u32(64).u32(c.copyFormat).u8(0);
        e.u8(0x50).u16(0x37);
        put64(e, destination.data());
        e.bp(0x52, 1u << 11);
        textureStage(e);
        loadTexture(e, 0, destination.data(), 64, 64, c.textureFormat);
        quad(e, 200, 100, 264, 164, {255, 255, 255, 255});
        present(e);
        expectPicture(render(e), [&](int x, int yy) -> std::optional<Rgba> {
            if (x > 0 && x < 63 && yy > 0 && yy < 63) return std::nullopt;   // the copied area, cleared
            return inQuad(x, yy, 200, 100, 264, 164, c.want, kBackground);
        }, 2, true);
    }
}

TEST_F(Renderer, PostTransformMatricesScaleTheCoordinates) {
    // Map 0 repeats a texture red for S 0-3 and green for S 4-7 of 8; the post-transform
    // matrix doubles S, so the quad shows the pattern twice.
    std::vector<std::uint8_t> halves(128);
    for (unsigned block = 0; block < 4; ++block)
        for (unsigned i = 0; i < 16; ++i) {
            halves[block * 32 + 2 * i] = (block & 1) ? 0x07 : 0xF8;
            halves[block * 32 + 2 * i + 1] = (block & 1) ? 0xE0 : 0x00;
        }
    Encoder e = screenSetup(kBackground);
    textureStage(e);
    e.bp(0x80, 1 | 1 << 2);
    loadTexture(e, 0, halves.data(), 8, 8, 4);
    e.xf(0x1012, {1});                 // post-transform on
    e.xf(0x1050, {3});                 // coordinate 0 through the matrix at row 3
    e.xfFloats(0x500 + 3 * 4, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    quad(e, 100, 100, 228, 228, {255, 255, 255, 255});
    present(e);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto in = inQuad(x, y, 100, 100, 228, 228, {0, 0, 0, 0}, kBackground);
        if (!in || (*in)[0] != 0 || (*in)[3] != 0) return in;
        const double texel = std::fmod(2.0 * (x - 100 + 0.5) / 16.0, 8.0);
        if (std::fmod(texel, 4.0) < 0.2 || std::fmod(texel, 4.0) > 3.8) return std::nullopt;
        return texel < 4 ? red : green;
    }, 2);
}

TEST_F(Renderer, WidescreenModesPlaceTheScreenPassDraws) {
    // A 16:9 target: 107 console pixels more on each side of the 640 x 480 screen.
    renderer_->setWideExtra(107);
    const double wide = 854.0 / 640.0;
    struct Case {
        const char* name;
        unsigned mode;
        float x0, x1, y0, y1;   // the quad in the console's screen
        double wx0, wx1, wy0, wy1;   // where it must land in the widened picture
    };
    const Case cases[] = {
        {"centred", 0, 100, 140, 100, 140, 207, 247, 100, 140},
        {"left edge", 1, 100, 140, 100, 140, 100, 140, 100, 140},
        {"right edge", 2, 100, 140, 100, 140, 314, 354, 100, 140},
        {"stretched", 3, 100, 140, 100, 140, 100 * wide, 140 * wide, 100, 140},
        {"covering", 5, 100, 140, 100, 140, 100 * wide, 140 * wide, 240 - 140 * wide, 240 - 100 * wide},
        // The 3D scene reaches past the 4:3 screen, its scissor widened to the picture's edges.
        {"3D", 4, -50, 690, 300, 340, 57, 797, 300, 340},
        {"centred, cut by its scissor", 0, -50, 690, 300, 340, 107, 747, 300, 340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder e = screenSetup(kBackground);
        e.u8(0x50).u16(0x61).u8(c.mode);
        quad(e, c.x0, c.y0, c.x1, c.y1, {255, 255, 255, 255});
        present(e);
        const aurora::gl::Pixels p = render(e);
        ASSERT_EQ(p.width, 854u);
        ASSERT_EQ(p.height, 480u);
        int bad = 0;
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 854; x += 3) {
                const bool in = x > c.wx0 + 1 && x < c.wx1 - 2 && y > c.wy0 + 1 && y < c.wy1 - 2;
                const bool out = x < c.wx0 - 2 || x > c.wx1 + 1 || y < c.wy0 - 2 || y > c.wy1 + 1;
                if (!in && !out) continue;
                const Rgba got = at(p, x, y);
                const Rgba want = in ? Rgba{255, 255, 255, 255} : kBackground;
                if (got[0] != want[0] || got[2] != want[2]) {
                    if (++bad <= 3) ADD_FAILURE() << x << "," << y << ": got " << got[0] << " " << got[1] << " " << got[2];
                }
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(Renderer, AnOffScreenPassAfterAScreenPassDrawIsNotMoved) {
    renderer_->setWideExtra(107);
    const Rgba white{255, 255, 255, 255};
    Encoder e = screenSetup(kBackground);
    e.u8(0x50).u16(0x61).u8(2);   // right edge
    quad(e, 100, 300, 140, 340, white);
    e.u8(0x50).u16(0x60).u8(0);   // an off-screen pass, with no other state between the draws
    quad(e, 100, 100, 140, 140, white);
    present(e);
    const aurora::gl::Pixels p = render(e);
    ASSERT_EQ(p.width, 854u);
    EXPECT_EQ(at(p, 334, 320), white);         // the screen pass's draw, at the right edge
    EXPECT_EQ(at(p, 120, 320), kBackground);
    EXPECT_EQ(at(p, 120, 120), white);         // the off-screen draw, where the stream put it
    EXPECT_EQ(at(p, 334, 120), kBackground);
}

TEST_F(Renderer, WideLinesAreQuadsAcrossTheirMinorAxis) {
    Encoder e = screenSetup(kBackground);
    e.bp(0x22, 36 | 6u << 8);   // lines 6 pixels wide (in sixths), points 1
    const Rgba white{255, 255, 255, 255};
    draw(e, aurora::gx::kLines, {{100, 200, 0, white}, {300, 200, 0, white}, {400, 100, 0, white}, {400, 300, 0, white}});
    present(e);
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto across = inQuad(x, y, 100, 197, 300, 203, white, kBackground);
        auto down = inQuad(x, y, 397, 100, 403, 300, white, kBackground);
        if (!across || !down) return std::nullopt;
        return *across == white ? across : down;
    }, 1);
}

TEST_F(Renderer, BadDrawsAndTexturesAreSkippedAndCounted) {
    std::vector<std::uint8_t> texels(4096, 0x55);
    Encoder e = screenSetup(kBackground);
    e.cp(0x60, 0);
    e.cp(0x50, 2u << 9 | 1u << 13);   // an indexed position with no array given
    e.begin(kTriangles, 0, 3);
    for (int i = 0; i < 3; ++i) e.u8(std::uint32_t(i)).u32(0xFFFFFFFF);
    vertexFormats(e);
    e.begin(kTriangles, 0, 0);         // no vertices
    textureStage(e);
    loadTexture(e, 0, texels.data(), 2048, 16, 6);   // wider than the console allows
    loadTexture(e, 0, texels.data(), 16, 16, 7);     // no such format
    loadTexture(e, 0, nullptr, 16, 16, 4);           // no texels
    quad(e, 10, 10, 20, 20, {255, 255, 255, 255});   // drawn with a blank texture
    present(e);
    auto picture = render(e);
    EXPECT_EQ(renderer_->stats().skipped, 5u);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_NE(log[0].find("without an array"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("no vertices"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("larger than the console allows"), std::string::npos) << log[2];
    EXPECT_NE(log[3].find("unknown texture format"), std::string::npos) << log[3];
    EXPECT_NE(log[4].find("(5 skipped so far)"), std::string::npos) << log[4];
    EXPECT_EQ(at(picture, 15, 15), (Rgba{0, 0, 0, 0}));   // the blank texture
    EXPECT_EQ(at(picture, 100, 100), kBackground);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// The top 20 bits of a float, as the fog registers hold a and c.
std::uint32_t fogFloat(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits >> 12;
}

TEST_F(Renderer, FogMixesTheFogColourByDepth) {
    struct Case {
        const char* what;
        bool orthographic;
        unsigned type;   // 2 linear, 4 exponential
        float a;
        std::function<double(double z24)> eyeDistance;   // from the 24-bit depth, with a = k.a, b = 2^23, shift 1
    };
    const double c = 0.25;
    const Case cases[] = {
        {"orthographic, linear", true, 2, 1.0f, [](double z) { return z / 16777216.0; }},
        {"orthographic, exponential", true, 4, 1.0f, [](double z) { return z / 16777216.0; }},
        {"perspective, linear", false, 2, 8388608.0f, [](double z) { return 8388608.0 / (8388608.0 - std::floor(z / 2)); }},
    };
    const float depths[] = {0.1f, 0.5f, 0.7f};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Encoder e = screenSetup(kBackground);
        e.bp(0xEE, fogFloat(k.a));
        e.bp(0xEF, 1u << 23);   // b = 2^23 with a shift of 1: (z >> 1) against 2^23
        e.bp(0xF0, 1);
        e.bp(0xF1, fogFloat(float(c)) | unsigned(k.orthographic) << 20 | k.type << 21);
        e.bp(0xF2, 0x00FF00);   // green fog
        for (int i = 0; i < 3; ++i) quad(e, 100.0f + 150 * i, 100, 200.0f + 150 * i, 200, {255, 0, 0, 255}, -depths[i]);
        present(e);
        auto picture = render(e);
        expectPicture(picture, [&](int x, int y) -> std::optional<Rgba> {
            for (int i = 0; i < 3; ++i) {
                const int x0 = 100 + 150 * i;
                if (x >= x0 - 1 && x <= x0 + 100 && y >= 99 && y <= 200) {
                    if (x == x0 - 1 || x == x0 || x >= x0 + 99 || y <= 100 || y >= 199) return std::nullopt;
                    const double z24 = std::floor(depths[i] * 16777215.0);
                    double f = std::clamp(k.eyeDistance(z24) - c, 0.0, 1.0);
                    if (k.type == 4) f = 1 - std::exp2(-8 * f);
                    return Rgba{clampByte(255 * (1 - f)), clampByte(255 * f), 0, 255};
                }
            }
            return kBackground;
        }, 3);
    }
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

void arrayBase(Encoder& e, unsigned array, const void* data, std::uint32_t size) {
    e.u8(0x50).u16(0x10 + array);
    put64(e, data);
    e.u32(size).u8(0);
}

TEST_F(Renderer, IndexedAttributesWithFractionsComeFromTheArrays) {
    // Positions: s16 x, y with 2 fraction bits (a quarter pixel each); colours: RGBA8.
    const std::int16_t positions[][2] = {{400, 400}, {800, 400}, {800, 800}, {400, 800},      // (100, 100) - (200, 200)
                                         {1200, 400}, {1600, 400}, {1600, 800}, {1200, 800}}; // (300, 100) - (400, 200)
    std::vector<std::uint8_t> posBytes;
    for (auto& p : positions)
        for (std::int16_t v : p) posBytes.push_back(std::uint8_t(std::uint16_t(v) >> 8)), posBytes.push_back(std::uint8_t(v));
    const std::uint8_t colours[] = {0, 0, 0, 0, 250, 200, 20, 255, 30, 180, 90, 255};
    Encoder e = screenSetup(kBackground);
    e.cp(0x50, 3u << 9 | 2u << 13);                   // 16-bit position index, 8-bit colour index
    e.cp(0x60, 0);
    e.cp(0x71, 0u | 3u << 1 | 2u << 4 | 1u << 13 | 5u << 14);   // format 1: xy s16 >> 2, RGBA8
    e.cp(0xB0, 4), e.cp(0xB2, 4);
    arrayBase(e, 0, posBytes.data(), std::uint32_t(posBytes.size()));
    arrayBase(e, 2, colours, sizeof colours);
    e.begin(aurora::gx::kQuads, 1, 8);
    for (unsigned i = 0; i < 8; ++i) e.u16(i).u8(i < 4 ? 1 : 2);
    present(e);
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto a = inQuad(x, y, 100, 100, 200, 200, {250, 200, 20, 255}, {-1, 0, 0, 0});
        auto b = inQuad(x, y, 300, 100, 400, 200, {30, 180, 90, 255}, {-1, 0, 0, 0});
        if (!a || !b) return std::nullopt;
        if ((*a)[0] >= 0) return a;
        if ((*b)[0] >= 0) return b;
        return kBackground;
    }, 1);
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(Renderer, PerspectiveProjectionAndALitColourChannel) {
    // A perspective projection of 90 degrees across (aspect 4:3), near 1, far 100.
    const float n = 1, f = 100, p0 = 0.75f, p2 = 1, p4 = -n / (f - n), p5 = -f * n / (f - n);
    Encoder e = screenSetup(kBackground);
    e.xfFloats(0x1020, {p0, 0, p2, 0, p4, p5});
    e.xf(0x1026, {0});
    e.xfFloats(0x400, {1, 0, 0, 0, 1, 0, 0, 0, 1});   // normal matrix 0: identity
    e.cp(0x50, 1u << 9 | 1u << 11);                   // position and normal, direct
    e.cp(0x60, 0);
    e.cp(0x72, 1 | 4u << 1 | 4u << 10);               // format 2: xyz float, float normal
    // Colour 0: material and ambient from their registers, lit by light 0 with a clamped diffuse.
    e.xf(0x100A, {0x282828FF});                       // ambient 40
    e.xf(0x100C, {0xC86432FF});                       // material (200, 100, 50)
    e.xf(0x100E, {0u | 1u << 1 | 1u << 2 | 2u << 7});
    e.xf(0x1010, {0});                                // alpha from the material register
    e.xf(0x603, {0x808080FF});                        // light 0: grey 128, far along +z
    e.xfFloats(0x604, {1, 0, 0, 1, 0, 0});            // no attenuation
    e.xfFloats(0x60A, {0, 0, 1e6f, 0, 0, -1});
    auto quad3 = [&](float x0, float y0, float x1, float y1, float z, float nz) {
        e.begin(aurora::gx::kQuads, 2, 4);
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) e.f32(x).f32(y).f32(z).f32(0).f32(0).f32(nz);
    };
    quad3(-3, 0.5f, -1, 2, -4, 1);    // facing the light
    quad3(1, -2, 3, -0.5f, -4, -1);   // facing away: ambient only
    present(e);
    auto toScreen = [&](float x, float y, float z) {
        return std::pair{(p0 * x / -z) * 320 + 320, -(p2 * y / -z) * 240 + 240};
    };
    auto [ax, ay] = toScreen(-3, 2, -4);
    auto [bx, by] = toScreen(-1, 0.5f, -4);
    auto [cx, cy] = toScreen(1, -0.5f, -4);
    auto [dx, dy] = toScreen(3, -2, -4);
    const double lit = std::min(1.0, (40 + 128) / 255.0), dark = 40 / 255.0;
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto a = inQuad(x, y, int(ax), int(ay), int(bx), int(by), {clampByte(200 * lit), clampByte(100 * lit), clampByte(50 * lit), 255}, {-1, 0, 0, 0});
        auto b = inQuad(x, y, int(cx), int(cy), int(dx), int(dy), {clampByte(200 * dark), clampByte(100 * dark), clampByte(50 * dark), 255}, {-1, 0, 0, 0});
        if (!a || !b) return std::nullopt;
        if ((*a)[0] >= 0) return a;
        if ((*b)[0] >= 0) return b;
        return kBackground;
    }, 2);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

TEST_F(Renderer, ProgramsOfEarlierRunsAreCompiledAhead) {
    // A first run sees two states; their keys, kept, are compiled ahead by a second renderer,
    // whose frame then compiles nothing new.
    std::vector<std::uint8_t> kept;
    renderer_->onNewProgram([&](const aurora::gl::ShaderKey& k) {
        auto bytes = aurora::gl::serialiseKey(k);
        kept.insert(kept.end(), bytes.begin(), bytes.end());
    });
    Encoder e = screenSetup(kBackground);
    quad(e, 0, 0, 10, 10, {255, 0, 0, 255});
    e.bp(0xC0, colourEnv(15, 15, 15, 2));
    quad(e, 20, 0, 30, 10, {255, 0, 0, 255});
    present(e);
    auto first = render(e);
    ASSERT_EQ(renderer_->stats().pipelines, 2u);
    kept.push_back(7);   // a torn record at the end is ignored
    auto keys = aurora::gl::parseKeys(kept);
    ASSERT_EQ(keys.size(), 2u);

    renderer_ = std::make_unique<aurora::gl::Renderer>([](const std::string&) {});
    renderer_->precompile(keys);
    int compiledLater = 0;
    renderer_->onNewProgram([&](const aurora::gl::ShaderKey&) { ++compiledLater; });
    auto second = render(e);
    EXPECT_EQ(compiledLater, 0);
    EXPECT_EQ(renderer_->stats().pipelines, 2u);
    EXPECT_EQ(first.rgba, second.rgba);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

TEST_F(Renderer, SwapTablesReorderTheRasterisedAndTextureChannels) {
    std::vector<std::uint8_t> texel(32, 0);   // one 4x4 block of RGB565 red
    for (std::size_t i = 0; i < texel.size(); i += 2) texel[i] = 0xF8, texel[i + 1] = 0x00;
    Encoder e = screenSetup(kBackground);
    // Table 1: red from blue, green from green, blue from red, alpha from alpha. Table 2: all green.
    e.bp(0xF8, 2 | 1 << 2), e.bp(0xF9, 0 | 3 << 2);
    e.bp(0xFA, 1 | 1 << 2), e.bp(0xFB, 1 | 1 << 2);
    e.bp(0xC1, alphaEnv(7, 7, 7, 5) | 1);   // rasterised channels through table 1
    quad(e, 50, 50, 150, 150, {10, 100, 250, 255});
    textureStage(e);
    e.bp(0xC0, colourEnv(15, 15, 15, 8));
    e.bp(0xC1, alphaEnv(7, 7, 7, 4) | 2u << 2);   // texture channels through table 2
    loadTexture(e, 0, texel.data(), 4, 4, 4);
    quad(e, 200, 50, 300, 150, {255, 255, 255, 255});
    present(e);
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto a = inQuad(x, y, 50, 50, 150, 150, {250, 100, 10, 255}, {-1, 0, 0, 0});
        auto b = inQuad(x, y, 200, 50, 300, 150, {0, 0, 0, 255}, {-1, 0, 0, 0});   // red texture's green everywhere
        if (!a || !b) return std::nullopt;
        if ((*a)[0] >= 0) return a;
        if ((*b)[0] >= 0) return b;
        return kBackground;
    }, 1);
}

TEST_F(Renderer, IndirectTexturingOffsetsTheLookup) {
    // Map 0: 8 x 8 RGB565 texels, red for S 0-3 and green for S 4-7, repeating. Map 1: an I8
    // indirect texture of 144 everywhere, so S and T read 144 - 128 = 16 with the bias.
    std::vector<std::uint8_t> halves(128);
    for (unsigned block = 0; block < 4; ++block)
        for (unsigned i = 0; i < 16; ++i) {
            const bool green = block & 1;
            halves[block * 32 + 2 * i] = green ? 0x07 : 0xF8;
            halves[block * 32 + 2 * i + 1] = green ? 0xE0 : 0x00;
        }
    std::vector<std::uint8_t> indirect(32, 144);
    Encoder e = screenSetup(kBackground);
    textureStage(e);
    e.bp(0x80, 1 | 1 << 2);             // map 0 repeats
    e.bp(0x00, 1 | 1u << 4 | 1u << 16);   // one indirect stage
    e.bp(0x27, 1 | 0 << 3);               // indirect stage 0: map 1, coordinate 0
    e.bp(0x25, 0);                        // its coordinates unscaled
    loadTexture(e, 0, halves.data(), 8, 8, 4);
    loadTexture(e, 1, indirect.data(), 8, 4, 1);
    // Matrix 0: S offset 0.25 S, scale exponent 0 (17 biased: bits 01 00 01 over the columns).
    e.bp(0x06, 256 | 1u << 22), e.bp(0x07, 0), e.bp(0x08, 1u << 22);
    // Matrix 1: exponent 4 (21: 01 01 01), used as the S-scaled matrix: offset S * 16 / 256 * 16.
    e.bp(0x09, 1u << 22), e.bp(0x0A, 1u << 22), e.bp(0x0B, 1u << 22);
    const std::uint32_t biasST = 3u << 4;
    e.bp(0x10, biasST | 1u << 9);         // static matrix 0: 4 texels to the right
    quad(e, 50, 50, 178, 178, {255, 255, 255, 255});
    e.bp(0x10, biasST | 6u << 9);         // S-scaled matrix 1: the coordinate doubled
    quad(e, 250, 50, 378, 178, {255, 255, 255, 255});
    present(e);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // Each quad spans 8 texels over 128 pixels; the expected colour is that of texel
    // floor(texelOf(s)) mod 8, pixels next to a change of colour unchecked.
    auto inside = [&](int x, int y, int x0, auto texelOf) -> std::optional<Rgba> {
        const double s = (x - x0 + 0.5) / 16.0, texel = texelOf(s);
        const double border = std::fmod(texel, 4.0);
        if (border < 0.1 || border > 3.9) return std::nullopt;
        (void)y;
        return std::fmod(texel, 8.0) < 4.0 ? red : green;
    };
    expectPicture(render(e), [&](int x, int y) -> std::optional<Rgba> {
        auto a = inQuad(x, y, 50, 50, 178, 178, {0, 0, 0, 0}, {-1, 0, 0, 0});
        auto b = inQuad(x, y, 250, 50, 378, 178, {0, 0, 0, 0}, {-1, 0, 0, 0});
        if (!a || !b) return std::nullopt;
        if ((*a)[0] == 0) return inside(x, y, 50, [](double s) { return s + 4.0; });
        if ((*b)[0] == 0) return inside(x, y, 250, [](double s) { return 2.0 * s; });
        return kBackground;
    }, 2);
}

}  // namespace
}  // namespace render_test
