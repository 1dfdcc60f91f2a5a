// Vertex arrays reach the kit as snapshots in blocks the frame owns: the used range of each
// draw from its indices, growth by doubling, fresh copies after a base or stride write, the
// null position index, the end of guest memory; textures and palettes with the load hook.
#include "gx_support.h"
#include "kit/gl/vertex_pipeline.h"
#include "runtime/gx/arrays.h"
#include "runtime/gx/state.h"

namespace gxtest {
namespace {

constexpr u32 kBase = 0x10000;

class GxArrays : public GxTest {
protected:
    void SetUp() override {
        GxTest::SetUp();
        for (u32 i = 0; i < 0x100000; ++i) rt::g_mem[kBase + i] = static_cast<u8>(i * 7 + 3);
        // Format 0: positions as 8-bit indices of xyz floats; format 1: 16-bit position
        // indices and 16-bit indices of s16 st texture coordinates.
        Encoder e;
        e.cp(0x50, 2u << 9).cp(0x60, 0).cp(0x70, 1u | 4u << 1).cp(0xA0, kBase).cp(0xB0, 12);
        feed(e);
        endFrame();
    }
    static Encoder points(std::initializer_list<u32> indices) {
        Encoder e;
        e.begin(aurora::gx::kPoints, 0, static_cast<u16>(indices.size()));
        for (u32 i : indices) e.u8(i);
        return e;
    }
    static Encoder upTo(u32 last) {
        Encoder e;
        e.begin(aurora::gx::kPoints, 0, static_cast<u16>(last + 1));
        for (u32 i = 0; i <= last; ++i) e.u8(i);
        return e;
    }
    // The ARRAY lines of the frame ended now, each checked against guest memory.
    std::vector<std::string> arrays() {
        rt::GxFrame f = endFrame();
        Decoded d = decode(f);
        EXPECT_TRUE(d.faults.empty()) << d.faults[0];
        std::vector<std::string> out;
        for (const std::string& l : d.lines)
            if (l.rfind("ARRAY", 0) == 0) out.push_back(l.substr(0, l.find(' ', 8)));
        return out;
    }
};

// ZPR_GX_CHECK's comparison: an attribute list whose total is not the size the kit's vertex
// loader reads (here one that left out the positions' third component) is logged, ten times
// in the run at most; the translator's own list of the format agrees with the loader.
TEST_F(GxArrays, ALayoutMismatchIsLoggedTenTimesAtMost) {
    feed(Encoder().cp(0x50, 1u << 9));   // format 0: direct xyz float positions
    const aurora::gx::VertexFormat& f = rt::g_gxState.format;
    const u32 loader = aurora::gl::loaderVertexSize(f.vcdLo, f.vcdHi, f.vatA[0], f.vatB[0], f.vatC[0]);
    EXPECT_EQ(loader, 12u);
    aurora::gx::VertexLayout wrong = rt::gxLayout(0);
    wrong.size -= 4;
    testing::internal::CaptureStdout();
    rt::gxCheckLayout(0, rt::gxLayout(0), loader);
    for (int i = 0; i < 12; ++i) rt::gxCheckLayout(0, wrong, loader);
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string line =
        "[gx] layout mismatch: ops 8 bytes, vertexSize 12 (fmt 0 VCD 00000200/00000000 VAT 00000009 00000000 00000000)\n";
    EXPECT_EQ(log.substr(0, line.size()), line) << log;
    size_t lines = 0;
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size()) ++lines;
    EXPECT_EQ(lines, 10u) << log;
}

TEST_F(GxArrays, SnapshotsGrowByDoublingAndCoverLaterDraws) {
    feed(upTo(9));     // 9 x 12 + 12 = 120 bytes: 128
    feed(upTo(19));    // 240 bytes, but at least twice 128: 256
    feed(upTo(5));     // covered
    feed(points({3, 9, 2}));
    rt::GxFrame f = endFrame();
    Decoded d = decode(f);
    ASSERT_TRUE(d.faults.empty()) << d.faults[0];
    std::vector<std::string> lines;
    for (const std::string& l : d.lines)
        if (l.rfind("ARRAY", 0) == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << d.text();
    EXPECT_EQ(lines[0], "ARRAY 0 128 " + hex(rt::g_mem + kBase, 128));
    EXPECT_EQ(lines[1], "ARRAY 0 256 " + hex(rt::g_mem + kBase, 256));
    // The next frame copies afresh, although the game changed nothing.
    feed(upTo(5));
    EXPECT_EQ(arrays(), std::vector<std::string>{"ARRAY 0 128"});
}

TEST_F(GxArrays, ABaseOrStrideWriteForcesANewSnapshot) {
    feed(upTo(19));
    feed(Encoder().cp(0xA0, kBase));   // the same base again
    feed(upTo(5));
    feed(Encoder().cp(0xB0, 12));
    feed(upTo(5));
    feed(Encoder().cp(0xA0, kBase + 0x100));
    feed(upTo(1));
    EXPECT_EQ(arrays(), (std::vector<std::string>{"ARRAY 0 256", "ARRAY 0 128", "ARRAY 0 128", "ARRAY 0 64"}));
}

TEST_F(GxArrays, TheNullIndexCountsOnlyOutsidePositions) {
    Encoder e;
    e.cp(0x50, 3u << 9).cp(0x60, 3u).cp(0x70, 1u | 4u << 1 | 1u << 21 | 3u << 22).cp(0xA4, kBase).cp(0xB4, 4);
    e.begin(aurora::gx::kPoints, 0, 3);
    for (u32 i : {0u, 0xFFFFu, 1u}) e.u16(i).u16(i == 1 ? 0xFFFF : 2);
    feed(e);
    EXPECT_EQ(arrays(), (std::vector<std::string>{"ARRAY 0 64", "ARRAY 4 262144"}));   // 0xFFFF x 4 + 4
}

// The highest index is found wherever it lies among the vertices, odd and even places and
// the last of an odd count, with null positions (0xFF for 8-bit indices) left out.
TEST_F(GxArrays, TheHighestIndexIsFoundAtEveryPlace) {
    const struct {
        std::initializer_list<u32> indices;
        std::vector<std::string> arrays;
    } cases[] = {
        {{20}, {"ARRAY 0 256"}},
        {{20, 3}, {"ARRAY 0 256"}},
        {{3, 20}, {"ARRAY 0 256"}},
        {{3, 9, 20}, {"ARRAY 0 256"}},
        {{3, 9, 20, 1, 2}, {"ARRAY 0 256"}},
        {{3, 9, 1, 2, 20}, {"ARRAY 0 256"}},
        {{3, 0xFF, 20, 0xFF}, {"ARRAY 0 256"}},
        {{0xFF, 9, 0xFF}, {"ARRAY 0 128"}},
        {{0xFF, 0xFF}, {}},
    };
    for (const auto& c : cases) {
        feed(points(c.indices));
        EXPECT_EQ(arrays(), c.arrays) << c.indices.size() << " vertices, first " << *c.indices.begin();
    }
}

TEST_F(GxArrays, ASnapshotStopsAtTheEndOfGuestMemory) {
    feed(Encoder().cp(0xA0, 0x81FFFFC0));
    feed(upTo(200));
    std::vector<std::string> a = arrays();
    EXPECT_EQ(a, std::vector<std::string>{"ARRAY 0 64"});
}

TEST_F(GxArrays, LargeSnapshotsGetABlockOfTheirOwn) {
    Encoder e;
    e.cp(0x50, 3u << 9).cp(0xB0, 255);
    e.begin(aurora::gx::kPoints, 0, 2).u16(0).u16(0x2000);   // 0x2000 x 255 + 12 bytes
    feed(e);
    feed(Encoder().cp(0xB0, 12).begin(aurora::gx::kPoints, 0, 1).u16(4));
    rt::GxFrame f = endFrame();
    ASSERT_EQ(f.blocks.size(), 2u);
    EXPECT_EQ(f.blocks[0].size, (0x2000u * 255 + 12 + 63) / 64 * 64);
    EXPECT_EQ(f.blocks[1].size, 0x100000u);
    Decoded d = decode(f);
    EXPECT_TRUE(d.faults.empty()) << d.faults[0];
}

TEST_F(GxArrays, AFrameKeepsItsSnapshotsAfterTheGameOverwroteItsArrays) {
    feed(upTo(9));
    rt::GxFrame f = endFrame();
    const std::string before = decode(f).text();
    std::memset(rt::g_mem + kBase, 0xEE, 256);
    for (int i = 0; i < 3; ++i) {
        feed(upTo(9));
        endFrame();
    }
    Decoded d = decode(f);
    EXPECT_TRUE(d.faults.empty());
    EXPECT_EQ(d.text(), before);
    EXPECT_NE(before.find("ARRAY 0 128 03"), std::string::npos) << before;
}

TEST_F(GxArrays, ColourIndexedTexturesBringTheirPaletteFirst) {
    Encoder e;
    e.bp(0x64, 0x00200000 >> 5).bp(0x65, 800 | 4u << 10);                      // slot 16 + 32 / 64 = 16
    e.bp(0xA9, 15 | 15u << 10 | 9u << 20).bp(0xB9, 800 | 1u << 10).bp(0xB5, 0x00300000 >> 5);   // map 5: C8 16x16
    e.bp(0x88, 15 | 15u << 10 | 1u << 20).bp(0x94, 0x00300000 >> 5);          // map 0: I8, no palette
    feed(e);
    Decoded d = decode(output(), {});
    ASSERT_TRUE(d.faults.empty()) << d.faults[0];
    const std::vector<std::string> expect = {
        "BP 64010000", "PALETTE 16 guest:0200000 fmt 1 entries 64", "BP 65001320", "BP A9903C0F", "BP B9000720",
        "BP B5018000", "PALETTE 16 guest:0200000 fmt 1 entries 64", "TEXTURE map 5 guest:0300000 16x16 fmt 9 palette 16 mip 0",
        "BP 88103C0F", "BP 94018000", "TEXTURE map 0 guest:0300000 16x16 fmt 1 palette 0 mip 0"};
    EXPECT_EQ(d.lines, expect);
}

struct HookCall {
    u32 address, format, width, height;
};
std::vector<HookCall> g_hookCalls;
const u8 kReplacement[64] = {1, 2, 3};

const void* replaceAt300000(u32 address, u32 format, u32 width, u32 height) {
    g_hookCalls.push_back({address, format, width, height});
    return address == 0x80300000 ? kReplacement : nullptr;
}

TEST_F(GxArrays, TheTextureHookMayReplaceTexels) {
    rt::g_gxTextureHook = replaceAt300000;
    feed(Encoder().bp(0x88, 3 | 3u << 10 | 6u << 20).bp(0x94, 0x00300000 >> 5).bp(0x94, 0x00300020 >> 5));
    Decoded d = decode(output(), {});
    ASSERT_EQ(d.lines.size(), 5u);
    EXPECT_EQ(d.lines[2], "TEXTURE map 0 host:" + hostHex(kReplacement) + " 4x4 fmt 6 palette 0 mip 0");
    EXPECT_EQ(d.lines[4], "TEXTURE map 0 guest:0300020 4x4 fmt 6 palette 0 mip 0");
    ASSERT_EQ(g_hookCalls.size(), 2u);
    EXPECT_EQ(g_hookCalls[0].address, 0x80300000u);
    EXPECT_EQ(g_hookCalls[0].format, 6u);
    EXPECT_EQ(g_hookCalls[0].width, 4u);
    EXPECT_EQ(g_hookCalls[0].height, 4u);
}

}  // namespace
}  // namespace gxtest
