#include "runtime/gx/wide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/frontend/frontend.h"
#include "runtime/gx/components.h"
#include "runtime/gx/state.h"
#include "runtime/gx/translator.h"

namespace rt {

namespace {

constexpr u32 kMaxAnalysed = 256;
constexpr u32 kMaxMatrixIndex = 0x3D;
constexpr u32 kProjection = 0x1020, kProjectionType = 0x1026;
constexpr u32 kViewportScaleX = 0x101A, kViewportScaleY = 0x101B, kViewportOffsetX = 0x101D, kViewportOffsetY = 0x101E;
constexpr float kScreenOrigin = 342;   // the viewport offset of the screen's top-left corner
constexpr float kBackdropDepth = -5000;
constexpr size_t kMaxCallerPairs = 64;
constexpr u32 kCallerFrames = 12;
constexpr u32 kLoggedFrames = 8;
constexpr u32 kGuestLow = 0x80000000, kGuestEnd = 0x82000000;

// Game thread only.
struct WideState {
    std::vector<float> backdrops, previousBackdrops;   // depths of backdrop pieces, this and the last frame
    std::vector<std::pair<u32, u32>> rewrites;         // (byte offset of an x in the draw, new float bits)
    std::vector<u64> callerPairs;                      // reported (return address, next) pairs
    int lastMode = -1;                                 // last mode emitted in this pass; -1 none
    // ZPR_WIDE_LOG: the first frame logged (every draw) and the last (flat draws); 0 none.
    u64 logFirst = 0, logLast = 0;
    bool logRead = false;
} s_wide;

// ZPR_WIDE_LOG: "rN:a-b" frames a to b counted from the link of module N (its link frame
// being 1), "a-b" frames a to b, "a" frame a alone.
void readWideLog() {
    s_wide.logRead = true;
    s_wide.logFirst = s_wide.logLast = 0;
    const char* v = platform::getEnv("ZPR_WIDE_LOG");
    if (!v) return;
    u64 base = 0;
    char* end;
    if (*v == 'r') {
        const unsigned long module = std::strtoul(v + 1, &end, 10);
        if (*end != ':' || module > 255) return;
        const u64 linked = g_relLinkFrame[module].load(std::memory_order_relaxed);
        if (!linked) return;   // not linked yet: nothing to count from
        base = linked - 1;
        v = end + 1;
    }
    const u64 first = std::strtoull(v, &end, 10);
    if (end == v || first == 0) return;
    u64 last = first;
    if (*end == '-') last = std::max(first, static_cast<u64>(std::strtoull(end + 1, nullptr, 10)));
    s_wide.logFirst = base + first;
    s_wide.logLast = base + last;
}

// The frame being built, when it is in the logged range.
u64 loggedFrame() {
    if (!s_wide.logRead) readWideLog();
    const u64 frame = gxFrameCount() + 1;
    return s_wide.logFirst && frame >= s_wide.logFirst && frame <= s_wide.logLast ? frame : 0;
}

// The mirror's words straight: a draw reads some thirty of them.
u32 xfWord(u32 address) { return address < kXfMirrorWords ? g_gxState.xf[address] : 0; }
float xf(u32 address) { return flt(xfWord(address)); }
bool orthographic() { return xfWord(kProjectionType) == 1; }

// The position matrix at XF address 4 x index, row by row.
void matrixAt(u32 index, float* m) {
    for (u32 i = 0; i < 12; ++i) m[i] = xf(4 * index + i);
}

bool contains(const std::vector<float>& v, float x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// A guest word of main memory, false outside it.
bool guestWord(u32 address, u32& value) {
    if (address < kGuestLow || address > kGuestEnd - 4) return false;
    value = gxLoadBe32(g_mem + (address & kHostMemMask));
    return true;
}

// The saved return addresses along the running guest thread's back chain, at most `max`,
// while the chain stays in main memory.
u32 guestReturns(u32* returns, u32 max) {
    const Ctx* ctx = sched::currentCtx();
    u32 frames = 0;
    if (!ctx) return 0;
    for (u32 sp = ctx->r[1], chain; frames < max && guestWord(sp, chain) && chain; sp = chain) {
        if (!guestWord(chain + 4, returns[frames])) break;
        ++frames;
    }
    return frames;
}

// The draw's projection and viewport, read once per draw.
struct View {
    float p[4];
    float scaleX, scaleY, offsetX, offsetY;
    bool ortho;
};

View currentView() {
    View v;
    for (u32 i = 0; i < 4; ++i) v.p[i] = xf(kProjection + i);
    v.scaleX = xf(kViewportScaleX), v.scaleY = xf(kViewportScaleY);
    v.offsetX = xf(kViewportOffsetX), v.offsetY = xf(kViewportOffsetY);
    v.ortho = orthographic();
    return v;
}

// What the analysis learns of a draw's vertices.
struct Analysis {
    u32 analysed = 0;
    bool allScreenMatrices = true;
    float xMin = INFINITY, xMax = -INFINITY, yMin = INFINITY, yMax = -INFINITY;
    float dMin = INFINITY, dMax = -INFINITY;
    bool has[kMaxAnalysed] = {};
    float screenX[kMaxAnalysed];
    float rate[kMaxAnalysed];   // screen x per unit of the vertex's own x (direct floats only)
};

// The position of a vertex: direct from its data, or through array 0 in guest memory.
bool readPosition(const u8* vertex, const aurora::gx::VertexLayout& l, u32 vatA, float* pos) {
    const u32 type = (vatA >> 1) & 7, components = (vatA & 1) ? 3 : 2;
    const float scale = gxComponentScale((vatA >> 4) & 0x1F);
    const u8* p = vertex + l.matrixIndices;
    if (l.positionType != aurora::gx::kAttrDirect) {
        const GxState& s = g_gxState;
        const u32 index = l.positionType == aurora::gx::kAttrIndex8 ? p[0] : gxLoadBe16(p);
        const u32 address = (s.cp[0xA0] + index * (s.cp[0xB0] & 0xFF)) & kHostMemMask;
        if (!gxFitsGuest(address, gxPositionBytes(type, components))) return false;   // past the end of memory
        p = g_mem + address;
    }
    for (u32 i = 0; i < 3; ++i) pos[i] = i < components ? gxReadComponent(p, i, type, scale) : 0;
    return true;
}

void analyse(const u8* vertices, u32 count, const aurora::gx::VertexLayout& l, u32 vatA, const View& v, Analysis& a) {
    const bool hasIndex = g_gxState.format.vcdLo & 1;
    const u32 defaultIndex = gxCpRegister(0x30) & 0x3F;
    const bool directFloats = l.positionType == aurora::gx::kAttrDirect && ((vatA >> 1) & 7) == kGxF32;
    u32 cachedIndex = ~0u;
    float m[12];
    bool screen = false;
    for (u32 n = 0; n < std::min(count, kMaxAnalysed); ++n) {
        const u8* vertex = vertices + size_t{n} * l.size;
        const u32 index = hasIndex ? vertex[0] : defaultIndex;
        if (index > kMaxMatrixIndex) continue;
        if (index != cachedIndex) {
            cachedIndex = index;
            matrixAt(index, m);
            screen = gxIsScreenMatrix(4 * index);
        }
        a.allScreenMatrices = a.allScreenMatrices && screen;
        float pos[3];
        if (!readPosition(vertex, l, vatA, pos)) continue;
        const float ex = m[0] * pos[0] + m[1] * pos[1] + m[2] * pos[2] + m[3];
        const float ey = m[4] * pos[0] + m[5] * pos[1] + m[6] * pos[2] + m[7];
        const float d = m[8] * pos[0] + m[9] * pos[1] + m[10] * pos[2] + m[11];
        float cx, cy, rate = m[0] * v.p[0] * v.scaleX;
        if (v.ortho) {
            cx = v.p[0] * ex + v.p[1];
            cy = v.p[2] * ey + v.p[3];
        } else {
            if (!(d < -0.000001f)) continue;   // behind the eye
            cx = (v.p[0] * ex + v.p[1] * d) / -d;
            cy = (v.p[2] * ey + v.p[3] * d) / -d;
            rate /= -d;
        }
        const float sx = cx * v.scaleX + v.offsetX - kScreenOrigin, sy = cy * v.scaleY + v.offsetY - kScreenOrigin;
        a.has[n] = true;
        a.screenX[n] = sx;
        a.rate[n] = directFloats ? rate : 0;
        ++a.analysed;
        a.xMin = std::min(a.xMin, sx), a.xMax = std::max(a.xMax, sx);
        a.yMin = std::min(a.yMin, sy), a.yMax = std::max(a.yMax, sy);
        a.dMin = std::min(a.dMin, d), a.dMax = std::max(a.dMax, d);
    }
}

// The mode of a screen-space draw.
int classify(const Analysis& a) {
    const GxState& s = g_gxState;
    const float width = a.xMax - a.xMin, height = a.yMax - a.yMin;
    if (a.xMin <= 16 && a.xMax >= 624) {
        if ((s.bp[0x00] & 0xF) == 0) return kWideStretch;   // untextured: a fade
        const u32 texture = (s.bp[0x94] << 5) & 0x1FFFFFE0;
        return gxIsCopyDestination(texture) ? kWideStretch : kWideCover;
    }
    if (a.dMin <= kBackdropDepth && height >= 120 && a.xMin >= -1 && a.xMax <= 641 && (a.xMin <= 1 || a.xMax >= 639)) {
        s_wide.backdrops.push_back(a.dMin);
        return kWideCover;
    }
    if (a.dMin <= kBackdropDepth && width >= 64 && height >= 64 &&
        (contains(s_wide.previousBackdrops, a.dMin) || contains(s_wide.backdrops, a.dMin)))
        return kWideCover;
    const int caller = gxClassifyByCaller(a.xMin, a.xMax);
    if (caller >= 0) return caller;
    const float centre = (a.xMin + a.xMax) / 2;
    return centre < 192 ? kWideLeft : centre > 448 ? kWideRight : kWideCentre;
}

// Full-height bars hanging off the left or right edge: their outer vertices move out to the
// widened edge, by the extra width and 2 units more.
void queueEdgeBars(const Analysis& a, const u8* vertices, u32 count, const aurora::gx::VertexLayout& l, u32 vatA) {
    const float extra = g_wideExtra.load(std::memory_order_relaxed);
    const bool directFloats = l.positionType == aurora::gx::kAttrDirect && ((vatA >> 1) & 7) == kGxF32;
    if (!(extra > 0) || !directFloats || count < 1 || count > kMaxAnalysed || a.yMin > 1 || a.yMax < 479) return;
    const bool left = a.xMin < -1 && a.xMax < 320, right = a.xMax > 641 && a.xMin > 320;
    if (!left && !right) return;
    const float edge = left ? a.xMin : a.xMax, push = left ? -(extra + 2) : extra + 2;
    for (u32 n = 0; n < count; ++n) {
        if (!a.has[n] || std::fabs(a.screenX[n] - edge) > 0.5f || !(std::fabs(a.rate[n]) > 0.000001f)) continue;
        const u32 at = l.matrixIndices + n * l.size;
        s_wide.rewrites.emplace_back(at, bits32(gxLoadFloat(vertices + at) + push / a.rate[n]));
    }
}

void logDraw(u64 frame, const View& v, const Analysis& a, u32 count, u32 index, int mode) {
    const GxState& s = g_gxState;
    float m[12];
    matrixAt(index, m);
    const u32 texture = (s.bp[0x94] << 5) & 0x1FFFFFE0;
    std::string stack;
    char word[12];
    const Ctx* ctx = sched::currentCtx();
    if (ctx) {
        std::snprintf(word, sizeof word, " %08X", ctx->lr);
        stack += word;
    }
    u32 returns[kLoggedFrames];
    for (u32 i = 0, n = guestReturns(returns, kLoggedFrames); i < n; ++i) {
        std::snprintf(word, sizeof word, " %08X", returns[i]);
        stack += word;
    }
    logPrintf("[wide] %llu %s draw: x %.0f..%.0f y %.0f..%.0f z %.2f..%.2f, %u verts, mtx %u [%.4g %.4g %.4g %.4g | %.4g "
              "%.4g %.4g %.4g | %.4g %.4g %.4g %.4g], zmode %x, tex %u @%08X%s -> %d; stack%s\n",
              static_cast<unsigned long long>(frame), v.ortho ? "ortho" : "persp", a.xMin, a.xMax, a.yMin, a.yMax,
              a.dMin, a.dMax, count, index, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
              s.bp[0x40], s.bp[0x00] & 0xF, texture, gxIsCopyDestination(texture) ? " (copy)" : "", mode, stack.c_str());
}

void emitMode(int mode) {
    if (s_wide.lastMode == mode) return;
    gxPut8(gxEmitExtension(0x61, 1), static_cast<u32>(mode));
    s_wide.lastMode = mode;
}

}  // namespace

bool gxWideMode(const u8* vertices, u32 count, unsigned fmt) {
    const aurora::gx::VertexLayout& l = gxLayout(fmt);
    const u32 vatA = g_gxState.format.vatA[fmt];
    const bool ortho = orthographic();
    bool screenSpace = ortho;
    if (l.positionType == aurora::gx::kAttrNone) {
        emitMode(kWide3D);
        return screenSpace;
    }
    const u32 firstIndex = (g_gxState.format.vcdLo & 1) && count ? vertices[0] : gxCpRegister(0x30) & 0x3F;
    const u64 logged = loggedFrame();
    if (!ortho && !logged) {
        // Ordinary 3D draws go through a matrix other than the screen matrix: no projection needed.
        if (firstIndex <= kMaxMatrixIndex && !gxIsScreenMatrix(4 * firstIndex)) {
            emitMode(kWide3D);
            return false;
        }
    }
    const View view = currentView();
    static Analysis a;   // game thread only; too large for every draw's stack frame
    a = Analysis{};
    analyse(vertices, count, l, vatA, view, a);
    int mode = kWide3D;
    if (a.analysed) {
        const bool flat = a.dMax - a.dMin <= std::max(-a.dMin, 1.0f) * 0.001f;
        screenSpace = view.ortho || (flat && a.allScreenMatrices);
        if (screenSpace) {
            mode = classify(a);
            if (mode == kWideCentre) queueEdgeBars(a, vertices, count, l, vatA);
            if (logged && (logged == s_wide.logFirst || flat)) logDraw(logged, view, a, count, firstIndex, mode);
        }
    }
    emitMode(mode);
    return screenSpace;
}

void gxWideRewrite(u8* vertices) {
    for (const auto& [offset, value] : s_wide.rewrites) gxStoreBe32(vertices + offset, value);
    s_wide.rewrites.clear();
}

bool gxIsScreenMatrix(u32 address) {
    // Each word read as the test reaches it: the x translation, which a 3D draw's matrix
    // nearly always has, decides most draws at once.
    const auto m = [address](u32 i) { return xf(address + i); };
    if (m(3) != 0 || m(1) != 0 || m(4) != 0 || m(7) != 0 || m(8) != 0 || m(9) != 0 || m(11) != 0 || m(10) != 1)
        return false;
    const float s = m(5);
    return s != 0 && std::fabs(m(0) + s) <= std::fabs(s) * 0.0001f && std::fabs(m(2) - 320 * s) <= std::fabs(320 * s) * 0.001f &&
           std::fabs(m(6) + 240 * s) <= std::fabs(240 * s) * 0.001f;
}

bool gxTexCoordsInUnit(const u8* vertices, u32 count, unsigned fmt) {
    const GxState& s = g_gxState;
    const u32 vatA = s.format.vatA[fmt];
    if ((s.format.vcdHi & 3) != aurora::gx::kAttrDirect || ((vatA >> 22) & 7) != kGxF32) return false;
    // Texture coordinates come last in a vertex: the first one starts where a vertex without
    // any would end.
    aurora::gx::VertexFormat before = s.format;
    before.vcdHi = 0;
    const u32 offset = aurora::gx::vertexLayout(before, fmt).size;
    const u32 size = gxLayout(fmt).size;
    const u32 components = (vatA >> 21) & 1 ? 2 : 1;
    for (u32 n = 0; n < count; ++n)
        for (u32 c = 0; c < components; ++c) {
            const float v = gxLoadFloat(vertices + size_t{n} * size + offset + 4 * c);
            if (!(v >= -0.002f && v <= 1.002f)) return false;
        }
    return true;
}

int gxClassifyByCaller(float xMin, float xMax) {
    u32 returns[kCallerFrames];
    const u32 frames = guestReturns(returns, kCallerFrames);
    bool inStage = false;
    for (u32 i = 0; i < frames; ++i) {
        const u32 r = returns[i];
        if (r == 0x8001E184 || r == 0x8001E76C) return -1;
        if (r >= 0x8008DAB8 && r <= 0x8008DDC7) return kWideLeft;
        inStage = inStage || r == 0x8001FC38 || r == 0x8001F740;
    }
    if (frames >= 2 && inStage) {
        const u64 pair = u64{returns[0]} << 32 | returns[1];
        if (s_wide.callerPairs.size() < kMaxCallerPairs &&
            std::find(s_wide.callerPairs.begin(), s_wide.callerPairs.end(), pair) == s_wide.callerPairs.end()) {
            s_wide.callerPairs.push_back(pair);
            auto at = [&](u32 i) { return i < frames ? returns[i] : 0; };
            logPrintf("[wide] in-stage 2D at x %.0f..%.0f drawn from %08X %08X %08X %08X\n", xMin, xMax, at(0), at(1),
                      at(2), at(3));
        }
    }
    return kWideCentre;
}

bool gxProjectToScreen(float x, float y, float z, float& screenX, float& screenY) {
    if (xfWord(kProjectionType) != 0 || z > -0.001f) return false;
    const View v = currentView();
    screenX = v.offsetX - kScreenOrigin - (v.p[1] * z + v.p[0] * x) / z * v.scaleX;
    screenY = v.offsetY - kScreenOrigin - (v.p[3] * z + v.p[2] * y) / z * v.scaleY;
    return true;
}

void gxWidePassStarted() { s_wide.lastMode = -1; }

void gxWideFrameEnded() {
    readWideLog();
    std::swap(s_wide.backdrops, s_wide.previousBackdrops);
    s_wide.backdrops.clear();
    s_wide.rewrites.clear();
}

}  // namespace rt
