// Building the bytes for a display time: the due frame and its fraction, and the blending of
// paired matrices, loads, vertices and position arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frames.h"

namespace {

using interp_test::FrameBuilder;
using interp_test::rotationY;
using interp_test::rotationZ;
using interp_test::wordsAt;

class InterpBuild : public ::testing::Test {
protected:
    void SetUp() override { interp_test::resetHistory(); }
    void TearDown() override { interp_test::resetHistory(); }
    rt::GxFramePtr build(double t, float* fraction = nullptr) {
        blocks.clear();
        return rt::interpBuild(t, bytes, blocks, fraction);
    }
    // Two frames at display times 0.100 and 0.116, the second built by `second`.
    template <typename First, typename Second>
    void twoFrames(First first, Second second) {
        FrameBuilder a, b;
        first(a);
        second(b);
        rt::interpPush(a.done(0.100, 0.100, 1));
        rt::interpPush(b.done(0.116, 0.116, 2));
    }
    size_t preamble() const { return rt::g_interpHistory.back().frame->preamble.size(); }
    std::vector<rt::u8> bytes;
    std::vector<rt::GxBlock> blocks;
};

TEST_F(InterpBuild, AnEmptyHistoryTouchesNothing) {
    bytes = {1, 2, 3};
    float fraction = 7;
    EXPECT_EQ(build(1.0, &fraction), nullptr);
    EXPECT_EQ(bytes, (std::vector<rt::u8>{1, 2, 3}));
    EXPECT_EQ(fraction, 7);
}

TEST_F(InterpBuild, TheDueFrameAndItsFractionFollowTheDisplayTime) {
    twoFrames([](FrameBuilder& a) { a.matrix(rotationZ(0), 1); }, [](FrameBuilder& b) { b.matrix(rotationZ(0, 10), 1); });
    const rt::GxFramePtr first = rt::g_interpHistory[0].frame, second = rt::g_interpHistory[1].frame;
    struct Case {
        double t;
        const rt::GxFrame* frame;
        float fraction, tx;
    };
    const Case cases[] = {{0.108, second.get(), 0.5f, 5}, {0.090, first.get(), 1, 0}, {0.120, second.get(), 1, 10}};
    for (const Case& c : cases) {
        float fraction = -1;
        EXPECT_EQ(build(c.t, &fraction).get(), c.frame) << c.t;
        EXPECT_NEAR(fraction, c.fraction, 1e-6) << c.t;
        // The preamble, then the commands with the matrix moved back by the fraction.
        ASSERT_EQ(bytes.size(), c.frame->preamble.size() + c.frame->commands.size());
        EXPECT_TRUE(std::equal(c.frame->preamble.begin(), c.frame->preamble.end(), bytes.begin()));
        EXPECT_NEAR(wordsAt(bytes, c.frame->preamble.size() + c.frame->draws[0].offset, 12)[3], c.tx, 1e-4) << c.t;
    }
}

TEST_F(InterpBuild, TheDisplayStarvesOnceUntilANewerFrameComes) {
    twoFrames([](FrameBuilder&) {}, [](FrameBuilder&) {});
    build(0.108);
    const rt::u32 before = rt::g_interpTiming.starved;
    for (int i = 0; i < 3; ++i) build(0.120 + i * 0.001);
    EXPECT_EQ(rt::g_interpTiming.starved, before + 1);
    rt::interpPush(FrameBuilder().done(0.132, 0.132, 3));
    build(0.140);
    EXPECT_EQ(rt::g_interpTiming.starved, before + 2);
}

TEST_F(InterpBuild, ACutIsDrawnUnchangedWithItsFractionReported) {
    twoFrames([](FrameBuilder& a) { a.matrix(rotationZ(0), 1); }, [](FrameBuilder& b) { b.matrix(rotationZ(0, 10), 1); });
    rt::g_interpHistory.back().cut = true;
    float fraction = -1;
    const rt::GxFramePtr used = build(0.108, &fraction);
    EXPECT_NEAR(fraction, 0.5f, 1e-6);
    EXPECT_TRUE(std::equal(used->commands.begin(), used->commands.end(), bytes.begin() + static_cast<long>(preamble())));
}

std::vector<float> blendMatrix(const std::vector<float>& a, const std::vector<float>& b, int columns, int* result) {
    std::vector<float> out(12, -99);
    *result = rt::interpMatrix(a.data(), b.data(), columns, 0.5f, out.data());
    return out;
}

TEST(InterpMatrix, RotationsBlendThroughTheQuaternionUpTo2Point5Radians) {
    int result;
    const std::vector<float> half = blendMatrix(rotationZ(0), rotationZ(90), 4, &result);
    ASSERT_EQ(result, 1);
    const std::vector<float> expected = rotationZ(45);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(half[i], expected[i], 1e-5) << i;
    EXPECT_NEAR(half[0] * half[1] + half[4] * half[5] + half[8] * half[9], 0, 1e-6);   // columns stay orthogonal
    blendMatrix(rotationZ(0), rotationZ(150), 4, &result);
    EXPECT_EQ(result, 2);

    // Normal matrices: three columns, rotation and scale only.
    const std::vector<float> n0 = {1, 0, 0, 0, 1, 0, 0, 0, 1}, n1 = {0, -1.5f, 0, 1.5f, 0, 0, 0, 0, 1.5f};
    const std::vector<float> n = blendMatrix(n0, n1, 3, &result);
    ASSERT_EQ(result, 1);
    const float c = std::cos(0.785398f) * 1.25f;
    EXPECT_NEAR(n[0], c, 1e-5);
    EXPECT_NEAR(n[1], -c, 1e-5);
    EXPECT_NEAR(n[8], 1.25f, 1e-5);
    blendMatrix(n0, {1, 0, 0, 0, 2.5f, 0, 0, 0, 1}, 3, &result);   // a scale more than doubled
    EXPECT_EQ(result, 2);
}

TEST(InterpMatrix, AZeroColumnBlendsWordByWordUnlessAWordJumped) {
    int result;
    const std::vector<float> a = {0, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, -50};
    std::vector<float> b = a;
    b[3] = 14;
    const std::vector<float> out = blendMatrix(a, b, 4, &result);
    ASSERT_EQ(result, 1);
    EXPECT_FLOAT_EQ(out[3], 12);
    EXPECT_FLOAT_EQ(out[11], -50);
    b[5] = 30;   // more than half the largest new word (50 x 0.5)
    blendMatrix(a, b, 4, &result);
    EXPECT_EQ(result, 2);
}

TEST(InterpMatrix, TranslationsJumpBeyondSixTenthsOfTheirLengthOr30Units) {
    struct Case {
        float from, to;
        int result;
    };
    const Case cases[] = {{0, 25, 1}, {0, 40, 2}, {1000, 1500, 1}, {1000, 2600, 2}};
    for (const Case& c : cases) {
        int result;
        const std::vector<float> out = blendMatrix(rotationZ(0, c.from, 0, 0), rotationZ(0, c.to, 0, 0), 4, &result);
        EXPECT_EQ(result, c.result) << c.from << " to " << c.to;
        const std::vector<float> a = rotationZ(0, c.from, 0, 0), b = rotationZ(0, c.to, 0, 0);
        EXPECT_EQ(rt::interpMatrix(a.data(), b.data(), 4, 0.5f, nullptr), c.result);   // the jump test alone
        if (result == 1) {
            EXPECT_FLOAT_EQ(out[3], (c.from + c.to) / 2);
        }
    }
}

TEST(InterpVertices, PositionsBlendAndAreWrittenBackInTheirOwnType) {
    // Signed 16-bit with shift 4: 16 (1.0) to 17 (1.0625) halfway is 16.5, written as 16.
    rt::u8 a[2] = {0, 16}, b[2] = {0, 17}, out[2] = {9, 9};
    EXPECT_EQ(rt::interpVertices(a, b, out, 1, 2, 1, rt::kGxS16, 4, 0.5f), 1);
    EXPECT_EQ(rt::gxLoadBe16(out), 16u);
    b[1] = 19;   // 17.5 rounds to the even 18
    EXPECT_EQ(rt::interpVertices(a, b, out, 1, 2, 1, rt::kGxS16, 4, 0.5f), 1);
    EXPECT_EQ(rt::gxLoadBe16(out), 18u);

    // Unsigned 8-bit values blended beyond 255 are clamped.
    rt::u8 c[2] = {150, 0}, d[2] = {250, 100}, e[2] = {};
    EXPECT_EQ(rt::interpVertices(c, d, e, 2, 1, 1, rt::kGxU8, 0, 1.5f), 1);
    EXPECT_EQ(e[0], 255);   // 300
    EXPECT_EQ(e[1], 150);
}

TEST(InterpVertices, EqualPositionsJumpsAndWildValuesLeaveTheOutputAlone) {
    std::vector<rt::u8> a(24), b(24), out(24, 0xEE);
    const std::vector<rt::u8> untouched = out;
    for (int i = 0; i < 6; ++i) rt::gxStoreFloat(a.data() + 4 * i, static_cast<float>(i)), rt::gxStoreFloat(b.data() + 4 * i, static_cast<float>(i));
    EXPECT_EQ(rt::interpVertices(a.data(), b.data(), out.data(), 2, 12, 3, rt::kGxF32, 0, 0.5f), 0);
    EXPECT_EQ(rt::interpVertices(a.data(), b.data(), out.data(), 0, 12, 3, rt::kGxF32, 0, 0.5f), 0);
    rt::gxStoreFloat(b.data(), 100);   // both moved 100: more than 64 and twice the extent
    rt::gxStoreFloat(b.data() + 12, 103);
    EXPECT_EQ(rt::interpVertices(a.data(), b.data(), out.data(), 2, 12, 3, rt::kGxF32, 0, 0.5f), 2);
    rt::gxStoreFloat(b.data(), 2e9f);
    EXPECT_EQ(rt::interpVertices(a.data(), b.data(), out.data(), 2, 12, 3, rt::kGxF32, 0, 0.5f), 2);
    rt::gxStoreFloat(b.data(), NAN);
    EXPECT_EQ(rt::interpVertices(a.data(), b.data(), out.data(), 2, 12, 3, rt::kGxF32, 0, 0.5f), 2);
    EXPECT_EQ(out, untouched);
}

// The blend of one float component as written: previous + (new - previous) x f.
float blendedFloat(float a, float b, float f) { return a + (b - a) * f; }

TEST(InterpVertices, FloatPositionsAreBlendedComponentByComponentBetweenOtherAttributes) {
    // Vertices of 1 to 3 float components among other bytes (the stride), with moves from a
    // pseudo-random sequence; every component blended exactly as the formula says and every
    // other byte left as it was.
    rt::u32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;   // [0, 1)
    };
    struct Case {
        rt::u32 components, count, stride;
    };
    const Case cases[] = {{1, 1, 4}, {2, 7, 9}, {3, 16, 13}, {3, 5, 12}, {3, 33, 20}};
    for (const Case& c : cases) {
        const size_t size = size_t{c.count} * c.stride;
        std::vector<rt::u8> a(size), b(size), out(size, 0xA5);
        for (size_t i = 0; i < size; ++i) a[i] = b[i] = static_cast<rt::u8>(i * 7);
        std::vector<float> was, now;
        for (rt::u32 v = 0; v < c.count; ++v)
            for (rt::u32 k = 0; k < c.components; ++k) {
                was.push_back(next() * 200 - 100);
                now.push_back(was.back() + next() * 10 - 5);
                rt::gxStoreFloat(a.data() + v * c.stride + 4 * k, was.back());
                rt::gxStoreFloat(b.data() + v * c.stride + 4 * k, now.back());
            }
        const float f = next();
        ASSERT_EQ(rt::interpVertices(a.data(), b.data(), out.data(), c.count, c.stride, c.components, rt::kGxF32, 0, f), 1)
            << c.components << " components, " << c.count << " vertices";
        for (rt::u32 v = 0; v < c.count; ++v) {
            for (rt::u32 k = 0; k < c.components; ++k) {
                const size_t i = v * c.components + k;
                EXPECT_EQ(rt::gxLoadFloat(out.data() + v * c.stride + 4 * k), blendedFloat(was[i], now[i], f))
                    << "vertex " << v << " component " << k;
            }
            for (rt::u32 at = 4 * c.components; at < c.stride; ++at) EXPECT_EQ(out[v * c.stride + at], 0xA5);
        }
    }
}

TEST(InterpVertices, TheRangeLimitHoldsForEitherFrameAndSignedZerosAreEqual) {
    // One float component of two vertices; the second vertex moves by one float step at 1e9.
    struct Case {
        float before, after;
        int result;
    };
    const float belowLimit = std::nextafter(1e9f, 0.0f);
    const Case cases[] = {{belowLimit, std::nextafter(belowLimit, 0.0f), 1}, {1e9f, belowLimit, 2},
                          {belowLimit, 1e9f, 2},  {-1e9f, -belowLimit, 2}, {INFINITY, INFINITY, 2},
                          {0.0f, -0.0f, 0}};
    for (const Case& c : cases) {
        rt::u8 a[8], b[8], out[8] = {};
        rt::gxStoreFloat(a, 0), rt::gxStoreFloat(b, 0);
        rt::gxStoreFloat(a + 4, c.before), rt::gxStoreFloat(b + 4, c.after);
        EXPECT_EQ(rt::interpVertices(a, b, out, 2, 4, 1, rt::kGxF32, 0, 0.5f), c.result) << c.before << " to " << c.after;
        if (c.result == 1) EXPECT_EQ(rt::gxLoadFloat(out + 4), c.before + (c.after - c.before) * 0.5f);
        else EXPECT_EQ(rt::gxLoadBe32(out + 4), 0u);
    }
}

TEST_F(InterpBuild, LoadsBlendByKind) {
    // A texture scroll that wrapped, one that moved, a light's colour and position, a projection.
    twoFrames(
        [](FrameBuilder& a) {
            a.load(rt::kGxTextureMatrixLoad, 0x78, {1, 0, 0, 0.99f}, 1);
            a.load(rt::kGxTextureMatrixLoad, 0x80, {1, 0, 0, 0.20f}, 2);
            a.load(rt::kGxLightLoad, 0x603, {0.5f, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0}, 3);
            a.load(rt::kGxProjectionLoad, 0x1020, {2, 0, 1, 0, -1, -2, 0}, 4);
        },
        [](FrameBuilder& b) {
            b.load(rt::kGxTextureMatrixLoad, 0x78, {1, 0, 0, 0.01f}, 1);
            b.load(rt::kGxTextureMatrixLoad, 0x80, {1, 0, 0, 0.30f}, 2);
            b.load(rt::kGxLightLoad, 0x603, {0.7f, 0, 0, 0, 0, 0, 0, 120, 0, 0, 0, 0, 0}, 3);
            b.load(rt::kGxProjectionLoad, 0x1020, {3, 0, 1, 0, -1, -2, 0}, 4);
        });
    build(0.108);
    const rt::GxFrame& f = *rt::g_interpHistory.back().frame;
    auto words = [&](int r, size_t n) { return wordsAt(bytes, preamble() + f.draws[r].offset, n); };
    EXPECT_FLOAT_EQ(words(0, 4)[3], 0.01f);   // left at the new value
    EXPECT_NEAR(words(1, 4)[3], 0.25f, 1e-6);
    const std::vector<float> light = words(2, 13);
    EXPECT_FLOAT_EQ(light[0], 0.7f);          // XF 0x603: a colour word, not blended
    EXPECT_FLOAT_EQ(light[7], 110);           // XF 0x60A: the position
    EXPECT_FLOAT_EQ(words(3, 7)[0], 2.5f);
}

TEST(XfWords, ReadAndWrittenWordByWordForEveryCount) {
    // Any count of words, whole groups of four and the rest, as the one-word accessors see them.
    for (rt::u32 n = 1; n <= 13; ++n) {
        std::vector<rt::u8> bytes(4 * n), back(4 * n);
        for (rt::u32 i = 0; i < 4 * n; ++i) bytes[i] = static_cast<rt::u8>(0x3F + i * 29);
        std::vector<float> words(n);
        rt::gxLoadFloats(bytes.data(), words.data(), n);
        for (rt::u32 i = 0; i < n; ++i)
            EXPECT_EQ(rt::bits32(words[i]), rt::gxLoadBe32(bytes.data() + 4 * i)) << n << " words, word " << i;
        rt::gxStoreFloats(back.data(), words.data(), n);
        EXPECT_EQ(back, bytes) << n << " words";
    }
}

TEST_F(InterpBuild, EveryWordOfANormalMatrixAndAProjectionIsBlended) {
    // Nine and seven words: counts that are not whole groups of four.
    const std::vector<float> n0 = {1, 0, 0, 0, 1, 0, 0, 0, 1}, n1 = {0, -1.5f, 0, 1.5f, 0, 0, 0, 0, 1.5f};
    const std::vector<float> p0 = {2, 0.1f, 1, 0.2f, -1, -2, 0}, p1 = {3, 0.12f, 1.5f, 0.25f, -1.5f, -3, 0};
    twoFrames(
        [&](FrameBuilder& a) {
            a.load(rt::kGxNormalMatrixLoad, 0x400, n0, 1);
            a.load(rt::kGxProjectionLoad, 0x1020, p0, 2);
        },
        [&](FrameBuilder& b) {
            b.load(rt::kGxNormalMatrixLoad, 0x400, n1, 1);
            b.load(rt::kGxProjectionLoad, 0x1020, p1, 2);
        });
    build(0.108);
    const rt::GxFrame& f = *rt::g_interpHistory.back().frame;
    std::vector<float> expected(9);
    ASSERT_EQ(rt::interpMatrix(n0.data(), n1.data(), 3, 0.5f, expected.data()), 1);
    EXPECT_EQ(wordsAt(bytes, preamble() + f.draws[0].offset, 9), expected);
    const std::vector<float> projection = wordsAt(bytes, preamble() + f.draws[1].offset, 7);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(projection[i], p0[i] + (p1[i] - p0[i]) * 0.5f) << i;
    EXPECT_EQ(projection[6], 0);
}

TEST_F(InterpBuild, ANormalMatrixBesideItsPositionMatrixBlendsAsItsOwnWordsSay) {
    // A position matrix, then a normal matrix whose 3x3 block is the same or not, in either
    // frame; each build's normal matrix must be the blend of its own words at that build's
    // fraction.
    auto block = [](const std::vector<float>& m) { return std::vector<float>{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}; };
    const std::vector<float> m0 = rotationY(20, 5, 0, -100), m1 = rotationY(80, 9, 0, -100);
    std::vector<float> scaledBlock = block(m1);
    for (float& w : scaledBlock) w *= 1.5f;
    // Sheared blocks do not split: the position matrix (large translation words) blends word by
    // word, the normal matrix alone jumps (its largest word is small).
    const std::vector<float> s0 = {1, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, -100}, s1 = {1, 1.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, -100};
    struct Case {
        const char* name;
        std::vector<float> position0, position1, normal0, normal1;
    } cases[] = {
        {"same blocks", m0, m1, block(m0), block(m1)},
        {"new block scaled", m0, m1, block(m0), scaledBlock},
        {"previous block differs", m0, m1, block(rotationY(50)), block(m1)},
        {"sheared", s0, s1, block(s0), block(s1)},
    };
    for (const Case& c : cases) {
        interp_test::resetHistory();
        twoFrames(
            [&](FrameBuilder& a) {
                a.matrix(c.position0, 1);
                a.load(rt::kGxNormalMatrixLoad, 0x400, c.normal0, 2);
            },
            [&](FrameBuilder& b) {
                b.matrix(c.position1, 1);
                b.load(rt::kGxNormalMatrixLoad, 0x400, c.normal1, 2);
            });
        const rt::GxFrame& f = *rt::g_interpHistory.back().frame;
        for (double t : {0.108, 0.104}) {
            float fraction = 0;
            build(t, &fraction);
            std::vector<float> expected(9);
            if (rt::interpMatrix(c.normal0.data(), c.normal1.data(), 3, fraction, expected.data()) != 1) expected = c.normal1;
            EXPECT_EQ(wordsAt(bytes, preamble() + f.draws[1].offset, 9), expected) << c.name << " at fraction " << fraction;
        }
    }
}

TEST_F(InterpBuild, TheOutputIsTheDueFrameWithOnlyBlendedWordsChangedInAnyRecordOrder) {
    // A matrix, a light, a draw, a texture scroll that wrapped (left alone), a matrix only in
    // the new frame and an unchanged one at the end: the output is the new frame's bytes but
    // for the blended words, and the same when the records are listed in another order.
    auto frames = [](bool reversed) {
        FrameBuilder a, b;
        auto fill = [](FrameBuilder& f, float t, rt::u64 fifth) {
            f.matrix(rotationZ(10 * t, 4 * t), 1);
            f.load(rt::kGxLightLoad, 0x603, {0.5f, 0, 0, 0, 0, 0, 0, 100 + 10 * t, 0, 0, 0, 0, 0}, 2);
            f.draw({t, 0, 0, 10, t, 0}, 3, rt::kGxF32, 0, 3);
            f.load(rt::kGxTextureMatrixLoad, 0x78, {1, 0, 0, t ? 0.01f : 0.99f}, 4);
            f.matrix(rotationZ(0, 1), fifth);
            f.matrix(rotationZ(0, 2), 6);
        };
        fill(a, 0, 5);
        fill(b, 1, 7);
        if (reversed) {
            std::reverse(a.frame().draws.begin(), a.frame().draws.end());
            std::reverse(b.frame().draws.begin(), b.frame().draws.end());
        }
        interp_test::resetHistory();
        rt::interpPush(a.done(0.100, 0.100, 1));
        rt::interpPush(b.done(0.116, 0.116, 2));
    };
    frames(false);
    build(0.108);
    const std::vector<rt::u8> natural = bytes;
    const rt::GxFrame& f = *rt::g_interpHistory.back().frame;
    std::vector<rt::u8> frameBytes = f.preamble;
    frameBytes.insert(frameBytes.end(), f.commands.begin(), f.commands.end());
    ASSERT_EQ(natural.size(), frameBytes.size());
    // Bytes may differ only in the matrix's words, the light's position and the positions.
    auto inside = [&](size_t at, int record, size_t bytes) {
        const size_t from = preamble() + f.draws[record].offset;
        return at >= from && at < from + bytes;
    };
    for (size_t at = 0; at < natural.size(); ++at) {
        if (natural[at] != frameBytes[at]) {
            EXPECT_TRUE(inside(at, 0, 48) || inside(at, 1, 52) || inside(at, 2, 26)) << "byte " << at;
        }
    }
    EXPECT_FLOAT_EQ(wordsAt(natural, preamble() + f.draws[1].offset, 13)[7], 105);
    const rt::u8* vertices = natural.data() + preamble() + f.draws[2].offset;
    EXPECT_FLOAT_EQ(rt::gxLoadFloat(vertices + 1), 0.5f);
    EXPECT_FLOAT_EQ(rt::gxLoadFloat(vertices + 13 + 5), 0.5f);
    EXPECT_EQ(wordsAt(natural, preamble() + f.draws[3].offset, 4)[3], 0.01f);

    frames(true);
    build(0.108);
    EXPECT_EQ(bytes, natural);
}

TEST_F(InterpBuild, DirectVerticesBlendInTheDrawsOwnBytes) {
    twoFrames([](FrameBuilder& a) { a.draw({0, 0, 10, 0, 10, 10}, 2, rt::kGxS16, 4, 5); },
              [](FrameBuilder& b) { b.draw({2, 0, 12, 0, 12, 10}, 2, rt::kGxS16, 4, 5); });
    build(0.108);
    const rt::GxDrawRecord& r = rt::g_interpHistory.back().frame->draws[0];
    const rt::u8* v = bytes.data() + preamble() + r.offset;
    EXPECT_EQ(rt::gxLoadBe16(v + 1), 16u);         // x of the first vertex: 1.0 in 1/16 units
    EXPECT_EQ(rt::gxLoadBe16(v + 5 + 1), 176u);    // x of the second: 11.0
    EXPECT_EQ(v[0], 0);                            // the matrix index stays
}

TEST_F(InterpBuild, AMovedArrayGetsABlendedCopyAndAnUnmovedOneKeepsItsAddress) {
    twoFrames(
        [](FrameBuilder& a) {
            a.array({0, 0, 0, 10, 0, 0}, 3, 12, 1);
            a.array({5, 5, 5}, 3, 12, 2);
        },
        [](FrameBuilder& b) {
            b.array({4, 0, 0, 14, 0, 0}, 3, 12, 1);
            b.array({5, 5, 5}, 3, 12, 2);
        });
    // The unmoved array is not paired by the match; pair it by hand to see the build free its block.
    rt::InterpEntry& e = rt::g_interpHistory.back();
    e.pairing[1] = 1;
    build(0.108);
    ASSERT_EQ(blocks.size(), 1u);
    const size_t field = preamble() + e.frame->draws[0].offset;
    const rt::u64 address = rt::u64{rt::gxLoadBe32(bytes.data() + field)} << 32 | rt::gxLoadBe32(bytes.data() + field + 4);
    EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(blocks[0].bytes.get()));
    ASSERT_EQ(blocks[0].size, 24u);
    EXPECT_EQ(wordsAt(std::vector<rt::u8>(blocks[0].bytes.get(), blocks[0].bytes.get() + 24), 0, 6),
              (std::vector<float>{2, 0, 0, 12, 0, 0}));
    const size_t unmoved = preamble() + e.frame->draws[1].offset;
    EXPECT_EQ(rt::u64{rt::gxLoadBe32(bytes.data() + unmoved)} << 32 | rt::gxLoadBe32(bytes.data() + unmoved + 4),
              e.frame->draws[1].snapshot);
}

TEST_F(InterpBuild, RecordsWhosePositionsDoNotFitTheirStrideAreLeftUnblended) {
    // Three float components need 12 bytes; a stride of 8 would read past the snapshot's end,
    // and a draw whose vertex size is too small past its vertex.
    twoFrames(
        [](FrameBuilder& a) {
            a.array({0, 0, 0, 10, 0, 0}, 3, 12, 1).param = 8;
            a.draw({0, 0, 0, 1, 1, 1}, 3, rt::kGxF32, 0, 2).param = 8;
        },
        [](FrameBuilder& b) {
            b.array({4, 0, 0, 14, 0, 0}, 3, 12, 1).param = 8;
            b.draw({0, 0, 0, 2, 2, 2}, 3, rt::kGxF32, 0, 2).param = 8;
        });
    const rt::InterpEntry& e = rt::g_interpHistory.back();
    ASSERT_EQ(e.pairing, (std::vector<rt::s32>{0, 1}));
    build(0.108);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(std::equal(e.frame->commands.begin(), e.frame->commands.end(), bytes.begin() + static_cast<long>(preamble())));
}

}  // namespace
