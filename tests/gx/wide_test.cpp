// The widescreen rewrite on synthetic transform state and vertices: the draw classes, edge
// bars, the screen matrix under a perspective projection, projection to the screen, and the
// caller test on a fake guest stack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/sched.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/frontend/frontend.h"
#include "runtime/gx/components.h"
#include "runtime/gx/state.h"
#include "runtime/gx/translator.h"
#include "runtime/gx/wide.h"
#include "platform/platform.h"

namespace {

using rt::u32;
using rt::u8;

constexpr u32 kStack = 0x80300000;        // the fake guest thread's r1
constexpr u32 kCallerFrame = 0x80300100;  // the frame its back chain leads to
constexpr u32 kDrawnFrom = 0x80012340;    // an ordinary return address

void putWord(u32 address, u32 value) { rt::gxStoreBe32(rt::g_mem + (address & rt::kHostMemMask), value); }
void setXf(u32 address, float v) { rt::g_gxState.xf[address] = rt::bits32(v); }
void setMatrix(u32 index, const std::vector<float>& m) {
    for (u32 i = 0; i < 12; ++i) setXf(4 * index + i, m[i]);
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

class Wide : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rt::g_mem = rt::mapGuestMemory();
        ASSERT_NE(rt::g_mem, nullptr);
        static rt::Ctx ctx;
        ctx.r[1] = kStack;
        rt::sched::bootThread(0x80200000, ctx);   // the caller test follows this thread's stack
    }
    void SetUp() override {
        rt::g_gxState = rt::GxState();
        rt::GxState& s = rt::g_gxState;
        s.emit = &s.out;   // the copy pointed at the temporary's buffer
        s.format.vcdLo = 0x200;   // direct positions, no matrix index
        s.format.vatA[0] = 0x9;   // three float components
        // 640 by 480 screen units, orthographic, the standard viewport.
        setOrtho();
        setXf(0x101A, 320), setXf(0x101B, -240), setXf(0x101D, 662), setXf(0x101E, 582);
        setMatrix(0, kIdentity);
        callers(kDrawnFrom);
        rt::g_wideExtra.store(0);
        rt::gxWideFrameEnded();
        rt::gxWideFrameEnded();
        rt::gxWidePassStarted();   // each test's first draw emits its mode
    }
    static void setOrtho() {
        setXf(0x1020, 1.0f / 320), setXf(0x1021, -1), setXf(0x1022, -1.0f / 240), setXf(0x1023, 1);
        rt::g_gxState.xf[0x1026] = 1;
    }
    static void setPerspective() {
        setXf(0x1020, 1), setXf(0x1021, 0), setXf(0x1022, 1), setXf(0x1023, 0);
        rt::g_gxState.xf[0x1026] = 0;
    }
    // The fake stack: r1's back chain leads to a frame whose saved return address is `first`.
    static void callers(u32 first, u32 second = 0) {
        putWord(kStack, kCallerFrame);
        putWord(kCallerFrame + 4, first);
        putWord(kCallerFrame, second ? kCallerFrame + 0x100 : 0);
        putWord(kCallerFrame + 0x100, 0);
        putWord(kCallerFrame + 0x104, second);
    }
    // Vertex data of float positions (x, y, z each).
    static std::vector<u8> vertices(const std::vector<float>& xyz) {
        std::vector<u8> v(xyz.size() * 4);
        for (size_t i = 0; i < xyz.size(); ++i) rt::gxStoreFloat(v.data() + 4 * i, xyz[i]);
        return v;
    }
    static std::vector<float> rect(float x0, float y0, float x1, float y1, float z = 0) {
        return {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    }
    // The mode the draw leaves the kit in, checking its command was emitted.
    static int mode(const std::vector<float>& xyz, bool* screenSpace = nullptr) {
        rt::GxState& s = rt::g_gxState;
        s.out.clear();
        rt::gxWidePassStarted();
        const std::vector<u8> v = vertices(xyz);
        const bool flat = rt::gxWideMode(v.data(), static_cast<u32>(xyz.size() / 3), 0);
        if (screenSpace) *screenSpace = flat;
        EXPECT_EQ(s.out.size(), 4u);
        if (s.out.size() != 4) return -1;
        EXPECT_EQ(s.out[0], 0x50);
        EXPECT_EQ(rt::gxLoadBe16(s.out.data() + 1), 0x61u);
        return s.out[3];
    }
};

TEST_F(Wide, FullScreenPicturesAreStretchedOrCovered) {
    EXPECT_EQ(mode(rect(0, 0, 640, 480)), rt::kWideStretch);   // an untextured fade
    rt::g_gxState.bp[0x00] = 1;                                  // one texture coordinate
    rt::g_gxState.bp[0x94] = 0x00400000 >> 5;
    EXPECT_EQ(mode(rect(0, 0, 640, 480)), rt::kWideCover);
    rt::g_gxState.copyDestinations.insert(0x00400000);          // copied from the EFB this frame
    EXPECT_EQ(mode(rect(0, 0, 640, 480)), rt::kWideStretch);
}

TEST_F(Wide, TheCallerChoosesPlacementByPosition) {
    callers(0x8001E184);
    EXPECT_EQ(mode(rect(80, 400, 120, 440)), rt::kWideLeft);
    EXPECT_EQ(mode(rect(480, 400, 520, 440)), rt::kWideRight);
    EXPECT_EQ(mode(rect(300, 400, 340, 440)), rt::kWideCentre);
    callers(kDrawnFrom);   // drawn from elsewhere: kept in the middle
    EXPECT_EQ(mode(rect(80, 400, 120, 440)), rt::kWideCentre);
}

TEST_F(Wide, TheCallerTestFollowsTheBackChain) {
    callers(kDrawnFrom, 0x8008DB00);   // a caller two frames up anchors left
    EXPECT_EQ(rt::gxClassifyByCaller(0, 10), 1);
    callers(kDrawnFrom, 0x8001E76C);
    EXPECT_EQ(rt::gxClassifyByCaller(0, 10), -1);
    callers(0x8001FC38, kDrawnFrom);   // in-stage 2D: reported, kept in the middle
    EXPECT_EQ(rt::gxClassifyByCaller(0, 10), 0);
    putWord(kStack, 0x90000000);      // a chain leaving main memory
    EXPECT_EQ(rt::gxClassifyByCaller(0, 10), 0);
}

TEST_F(Wide, BackdropsAtAFarDepthCoverTheWidth) {
    setMatrix(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -6000});
    EXPECT_EQ(mode(rect(0, 0, 300, 480)), rt::kWideCover);     // touches the left edge
    EXPECT_EQ(mode(rect(200, 100, 300, 200)), rt::kWideCover); // at the depth of that backdrop
    rt::gxWideFrameEnded();
    EXPECT_EQ(mode(rect(200, 100, 300, 200)), rt::kWideCover); // the previous frame's depth
    rt::gxWideFrameEnded();
    EXPECT_EQ(mode(rect(200, 100, 300, 200)), rt::kWideCentre); // two frames ago: forgotten
}

TEST_F(Wide, AFullHeightBarOffTheLeftEdgeReachesTheWidenedEdge) {
    rt::g_wideExtra.store(106.67f);
    rt::GxState& s = rt::g_gxState;
    s.out.clear();
    // A quad draw command from x -20 to 40 over the full height.
    const std::vector<float> xyz = rect(-20, 0, 40, 480);
    std::vector<u8> command = {0x80, 0, 4};
    const std::vector<u8> v = vertices(xyz);
    command.insert(command.end(), v.begin(), v.end());
    ASSERT_EQ(rt::gxParseRun(command.data(), command.size(), 0), command.size());
    ASSERT_EQ(s.out.size(), 4 + command.size());
    EXPECT_EQ(s.out[3], rt::kWideCentre);
    const u8* drawn = s.out.data() + 4 + 3;
    const float expected[4] = {-20 - 108.67f, 40, 40, -20 - 108.67f};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NEAR(rt::gxLoadFloat(drawn + 12 * n), expected[n], 1e-3) << n;
        EXPECT_EQ(rt::gxLoadFloat(drawn + 12 * n + 4), xyz[3 * n + 1]) << n;
    }
    // Without extra width the bar stays as drawn.
    rt::g_wideExtra.store(0);
    s.out.clear();
    rt::gxParseRun(command.data(), command.size(), 0);
    EXPECT_TRUE(std::equal(command.begin(), command.end(), s.out.end() - static_cast<long>(command.size())));
}

TEST_F(Wide, ScreenMatrixDrawsUnderAPerspectiveAreScreenSpaceWhenFlat) {
    setPerspective();
    const float k = 0.01f;   // the game's screen matrix: screen units at one depth
    setMatrix(0, {-k, 0, 320 * k, 0, 0, k, -240 * k, 0, 0, 0, 1, 0});
    ASSERT_TRUE(rt::gxIsScreenMatrix(0));
    bool screenSpace = false;
    EXPECT_NE(mode(rect(100, 100, 200, 200, -10), &screenSpace), rt::kWide3D);
    EXPECT_TRUE(screenSpace);
    std::vector<float> spread = rect(100, 100, 200, 200, -10);
    spread[5] = spread[8] = -20;
    EXPECT_EQ(mode(spread, &screenSpace), rt::kWide3D);
    EXPECT_FALSE(screenSpace);
    setMatrix(0, kIdentity);   // an ordinary 3D matrix takes the quick way out
    EXPECT_FALSE(rt::gxIsScreenMatrix(0));
    EXPECT_EQ(mode(rect(100, 100, 200, 200, -10), &screenSpace), rt::kWide3D);
    EXPECT_FALSE(screenSpace);
}

TEST_F(Wide, ScreenSpaceDrawsAndTheirLoadsAreLeftUnblended) {
    rt::GxState& s = rt::g_gxState;
    // An XF load of matrix 0, then a draw through it.
    std::vector<u8> command = {0x10, 0, 11, 0, 0};
    for (float w : kIdentity) command.insert(command.end(), 4, 0), rt::gxStoreFloat(&command[command.size() - 4], w);
    const std::vector<u8> v = vertices(rect(100, 100, 200, 200));
    command.insert(command.end(), {0x80, 0, 4});
    command.insert(command.end(), v.begin(), v.end());
    for (bool ortho : {true, false}) {
        s.draws.clear();
        if (ortho) setOrtho();
        else setPerspective();
        rt::gxParseRun(command.data(), command.size(), 0);
        ASSERT_EQ(s.draws.size(), 2u);
        EXPECT_EQ(s.draws[0].noInterp, ortho ? 1 : 0);
        EXPECT_EQ(s.draws[1].kind, rt::kGxDraw);
        EXPECT_EQ(s.draws[1].noInterp, ortho ? 1 : 0);
    }
}

TEST_F(Wide, IndexedPositionsPastTheEndOfGuestMemoryAreNotRead) {
    rt::GxState& s = rt::g_gxState;
    s.format.vcdLo = 0x400;   // 8-bit position indices
    s.layoutValid = 0;
    s.cp[0xA0] = rt::kHostMemSize - 8;
    s.cp[0xB0] = 12;
    const u8 index[4] = {0, 0, 0, 0};
    s.out.clear();
    rt::gxWideMode(index, 4, 0);
    EXPECT_EQ(s.out.back(), rt::kWide3D);   // no vertex could be analysed
    s.cp[0xA0] = 0x1000;                    // inside memory: analysed, a point at x 0, y 10
    for (u32 i = 0; i < 3; ++i) rt::gxStoreFloat(rt::g_mem + 0x1000 + 4 * i, 10.0f * i);
    s.out.clear();
    EXPECT_TRUE(rt::gxWideMode(index, 4, 0));
    EXPECT_EQ(s.out.back(), rt::kWideCentre);
}

TEST_F(Wide, ProjectingToTheScreenNeedsAPerspectiveAndAPointInFront) {
    float x = -1, y = -1;
    EXPECT_FALSE(rt::gxProjectToScreen(1, 0, -2, x, y));   // orthographic
    setPerspective();
    EXPECT_FALSE(rt::gxProjectToScreen(1, 0, 0, x, y));
    ASSERT_TRUE(rt::gxProjectToScreen(1, 0, -2, x, y));
    EXPECT_FLOAT_EQ(x, 480);
    EXPECT_FLOAT_EQ(y, 240);
}

TEST_F(Wide, TextureCoordinatesInTheUnitSquare) {
    rt::GxState& s = rt::g_gxState;
    s.format.vcdHi = 1;                        // texture coordinate 0 direct
    s.format.vatA[0] = 0x9 | 1u << 21 | 4u << 22;   // two float components
    s.layoutValid = 0;
    auto vertex = [](float s0, float t0) {
        std::vector<u8> v(20);
        rt::gxStoreFloat(v.data() + 12, s0);
        rt::gxStoreFloat(v.data() + 16, t0);
        return v;
    };
    std::vector<u8> data = vertex(0, 1);
    const std::vector<u8> second = vertex(1.001f, -0.001f);
    data.insert(data.end(), second.begin(), second.end());
    EXPECT_TRUE(rt::gxTexCoordsInUnit(data.data(), 2, 0));
    rt::gxStoreFloat(data.data() + 36, 1.01f);
    EXPECT_FALSE(rt::gxTexCoordsInUnit(data.data(), 2, 0));
    s.format.vatA[0] = 0x9 | 1u << 21 | 3u << 22;   // 16-bit coordinates
    EXPECT_FALSE(rt::gxTexCoordsInUnit(data.data(), 2, 0));
}

TEST_F(Wide, APictureWithinItsTextureIsDrawnClampedAndThePassStartsWithoutAMode) {
    rt::GxState& s = rt::g_gxState;
    s.format.vcdHi = 1;                             // texture coordinate 0 direct
    s.format.vatA[0] = 0x9 | 1u << 21 | 4u << 22;   // two float components
    s.layoutValid = 0;
    s.bp[0x80] = 0x1235;                            // map 0 wraps in s and t
    auto quad = [](float sMax) {
        const std::vector<float> xyz = rect(100, 100, 200, 200);
        const float st[8] = {0, 0, sMax, 0, sMax, 1, 0, 1};
        std::vector<u8> command = {0x80, 0, 4};
        for (int n = 0; n < 4; ++n) {
            for (float v : {xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2], st[2 * n], st[2 * n + 1]})
                command.insert(command.end(), 4, 0), rt::gxStoreFloat(&command[command.size() - 4], v);
        }
        return command;
    };
    const std::vector<u8> within = quad(1), beyond = quad(2);
    const std::vector<u8> mode = {0x50, 0, 0x61, rt::kWideCentre};
    const std::vector<u8> clamped = {0x61, 0x80, 0x00, 0x12, 0x30}, restored = {0x61, 0x80, 0x00, 0x12, 0x35};
    auto concat = [](std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    s.out.clear();
    rt::gxParseRun(within.data(), within.size(), 0);
    rt::gxParseRun(beyond.data(), beyond.size(), 0);   // same mode: not emitted again; repeats: no clamp
    EXPECT_EQ(s.out, concat({mode, clamped, within, restored, beyond}));
    s.out.clear();
    rt::gxPassMarker();   // a new pass emits its first draw's mode again
    rt::gxParseRun(beyond.data(), beyond.size(), 0);
    EXPECT_EQ(s.out, concat({{0x50, 0, 0x60, 1}, mode, beyond}));
}

}  // namespace

namespace {

class WideLog : public Wide {
protected:
    void TearDown() override {
        platform::unsetEnv("ZPR_WIDE_LOG");
        rt::g_relLinkFrame[5].store(0);
        rt::gxWideFrameEnded();
    }
    // The log of a fade drawn in the frame being built (frame 1: no frame ended here) under
    // that ZPR_WIDE_LOG, read at a frame end.
    static std::string logOf(const char* range) {
        platform::setEnv("ZPR_WIDE_LOG", range);
        rt::gxWideFrameEnded();
        testing::internal::CaptureStdout();
        mode(rect(0, 0, 640, 480));
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(WideLog, TheChosenFramesLogTheirScreenSpaceDraws) {
    ASSERT_EQ(rt::gxFrameCount(), 0u);
    const std::string line = "[wide] 1 ortho draw: x 0..640 y 0..480 z 0.00..0.00, 4 verts, mtx 0 [1 0 0 0 | 0 1 0 0 | 0 0 1 0], "
                             "zmode 0, tex 0 @00000000 -> 3; stack 00000000 80012340\n";
    EXPECT_EQ(logOf("1"), line);
    EXPECT_EQ(logOf("1-3"), line);
    EXPECT_EQ(logOf("2-3"), "");
    EXPECT_EQ(logOf("r5:1-2"), "");   // module 5 is not linked
    rt::g_relLinkFrame[5].store(1);   // linked while frame 1 was built
    EXPECT_EQ(logOf("r5:1-2"), line);
    EXPECT_EQ(logOf("r5:2"), "");
}

}  // namespace
