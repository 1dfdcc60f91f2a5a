// Draw records: where each load, draw and position array sits in the frame's commands, and
// the keys that find the same item in the next frame.
#include "gx_support.h"
#include "runtime/gx/calls.h"

namespace gxtest {
namespace {

constexpr u32 kVcdPos = 1u << 9;
// With 3 in the fraction bits the value is 1 + 8 + 48 = 57, so a record's format, component count
// and fraction bits can each be checked against a different bit field.
constexpr u32 kVatFloatXyz = 1u | 4u << 1 | 3u << 4;   // xyz float, 3 fraction bits

// Vertex state outlives a frame, so SetUp sends the vertex layout once and ends that frame. Each
// test then starts with a frame whose records come from its own commands alone.
class GxRecords : public GxTest {
protected:
    void SetUp() override {
        GxTest::SetUp();
        feed(Encoder().cp(0x50, kVcdPos).cp(0x70, kVatFloatXyz));
        endFrame();
    }
    // The vertices are 12 bytes each, at x, x + 1 and x + 2, so the encoded draw has the same
    // length for any x. Tests change x to get other vertex bytes under an identical format.
    static Encoder triangle(float x) {
        Encoder e;
        e.begin(aurora::gx::kTriangles, 0, 3);
        for (int i = 0; i < 3; ++i) e.f32(x + static_cast<float>(i)).f32(0).f32(-1);
        return e;
    }
    static std::vector<rt::GxDrawRecord> drawsOf(const rt::GxFrame& f, u8 kind) {
        std::vector<rt::GxDrawRecord> out;
        for (const rt::GxDrawRecord& r : f.draws)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
};

// Two words are loaded at each address, so cases at the end of a range run past it: 0x77 also
// writes 0x78 and is still kind 0, and 0xFF also writes 0x100 and is still kind 2. A kind of -1
// stands for a load that leaves no record.
TEST_F(GxRecords, LoadsAreKindedByTheirFirstAddress) {
    struct Case {
        u16 address;
        int kind;
    } cases[] = {{0x00, 0}, {0x77, 0}, {0x78, 2}, {0xFF, 2}, {0x100, -1}, {0x400, 1}, {0x45F, 1}, {0x460, -1},
                 {0x500, 2}, {0x5FF, 2}, {0x600, 3}, {0x67F, 3}, {0x680, -1}, {0x1020, 4}, {0x1026, 4}, {0x1018, -1}};
    for (const Case& c : cases) {
        feed(Encoder().xf(c.address, {1, 2}));
        rt::GxFrame f = endFrame();
        if (c.kind < 0) {
            EXPECT_TRUE(f.draws.empty()) << std::hex << c.address;
            continue;
        }
        ASSERT_EQ(f.draws.size(), 1u) << std::hex << c.address;
        const rt::GxDrawRecord& r = f.draws[0];
        EXPECT_EQ(r.kind, c.kind) << std::hex << c.address;
        EXPECT_EQ(r.param, c.address);
        EXPECT_EQ(r.count, 2u);
        // The offset leads to the load's data, past its command header, and the words are stored
        // big-endian.
        EXPECT_EQ(gxtest::hex(f.commands.data() + r.offset, 8), "0000000100000002");
        EXPECT_EQ(r.key, r.seqHash);   // no draw followed
    }
}

TEST_F(GxRecords, ADrawRecordPointsAtItsFirstVertex) {
    // The index byte moves the position to byte 1 of the vertex and makes the stride 1 + 3 * 4 =
    // 13, which param and posOffset must show.
    feed(Encoder().cp(0x50, kVcdPos | 1u));   // a position matrix index before the position
    Encoder e;
    e.begin(aurora::gx::kTriangles, 0, 3);
    for (int i = 0; i < 3; ++i) e.u8(0).f32(1).f32(2).f32(3);
    feed(e);
    rt::GxFrame f = endFrame();
    std::vector<rt::GxDrawRecord> d = drawsOf(f, rt::kGxDraw);
    ASSERT_EQ(d.size(), 1u);
    // The draw's opcode and its 16-bit vertex count take three bytes, so the opcode lies at offset
    // - 3.
    EXPECT_EQ(f.commands[d[0].offset - 3], 0x90);
    EXPECT_EQ(d[0].count, 3u);
    EXPECT_EQ(d[0].param, 13u);
    EXPECT_EQ(d[0].posOffset, 1u);
    EXPECT_EQ(d[0].posFormat, 4);
    EXPECT_EQ(d[0].posComponents, 3);
    EXPECT_EQ(d[0].posFrac, 3);
    EXPECT_EQ(d[0].noInterp, 0);
    EXPECT_EQ(d[0].sourceId & 1, 1u);
}

// The first two draws run outside any call and share a tag, so they count 0 and 1. Each later draw
// is wrapped in its own enter and leave pair, and its vertices equal those of the first draw, so a
// difference in key can only come from the call.
TEST_F(GxRecords, OccurrencesUnderATagAndAcrossCallSites) {
    feed(triangle(0));
    feed(triangle(5));
    rt::gxCallEnter(0x80400000, 0x80010000);
    feed(triangle(0));
    rt::gxCallLeave();
    rt::gxCallEnter(0x80400020, 0x80010000);
    feed(triangle(0));
    rt::gxCallLeave();
    std::vector<rt::GxDrawRecord> d = drawsOf(endFrame(), rt::kGxDraw);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].occurrence, 0u);
    EXPECT_EQ(d[1].occurrence, 1u);
    EXPECT_NE(d[0].key, d[1].key);
    EXPECT_EQ(d[0].sourceId, d[1].sourceId);   // direct positions of one format: one source
    EXPECT_EQ(d[2].occurrence, 0u);            // each tag counts on its own
    EXPECT_EQ(d[3].occurrence, 0u);
    EXPECT_NE(d[2].key, d[3].key);             // another r3 under the draw-dispatch pointer
    EXPECT_NE(d[2].key, d[0].key);
    EXPECT_NE(d[2].sourceId, d[3].sourceId);
}

TEST_F(GxRecords, KeysRepeatFromFrameToFrameUntilTheViewportChanges) {
    // Builds one frame of a matrix load followed by a draw, so draws[0] is the load and draws[1]
    // the triangle. The optional state changes go first, ahead of both.
    auto frame = [this](bool moveViewport, bool moveScissor) {
        Encoder e;
        if (moveViewport) e.xfFloats(0x101A, {320, -240, 16777215, 342, 582, 16777215});
        if (moveScissor) e.bp(0x20, 0x156156);
        e.xf(0x00, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
        feed(e);
        feed(triangle(0));
        return endFrame();
    };
    rt::GxFrame a = frame(false, false), b = frame(false, false);
    ASSERT_EQ(a.draws.size(), 2u);
    ASSERT_EQ(b.draws.size(), 2u);
    EXPECT_EQ(a.draws[0].key, b.draws[0].key);
    EXPECT_EQ(a.draws[1].key, b.draws[1].key);
    EXPECT_EQ(a.draws[1].seqHash, b.draws[1].seqHash);
    rt::GxFrame c = frame(true, false);
    // Only the scissor changes here, so this frame is compared with c, the one before it, and not
    // with a, which had another viewport as well.
    rt::GxFrame d = frame(false, true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(c.draws[i].key, a.draws[i].key) << i;
        EXPECT_NE(d.draws[i].key, c.draws[i].key) << i;
    }
    // The load's key comes from the draw it preceded, with the draw's source.
    EXPECT_NE(a.draws[0].key, a.draws[0].seqHash);
    EXPECT_EQ(a.draws[0].sourceId, a.draws[1].sourceId);
}

// The viewport moved between two draws under one tag: the later draw's key is the one it has
// in a frame that moved it before both.
TEST_F(GxRecords, AViewportMovedBetweenTwoDrawsChangesTheLaterKey) {
    // The two viewports differ only in their centre, 342, 582 against 340, 580. A frame that sets
    // the second one is ended first, so the next frame's first draw is made under a known
    // viewport.
    Encoder moved;
    moved.xfFloats(0x101A, {320, -240, 16777215, 342, 582, 16777215});
    Encoder back;
    back.xfFloats(0x101A, {320, -240, 16777215, 340, 580, 16777215});
    feed(back);
    endFrame();
    feed(triangle(0));
    feed(moved);
    feed(triangle(0));
    std::vector<rt::GxDrawRecord> between = drawsOf(endFrame(), rt::kGxDraw);
    // Both frames draw the same triangle twice, so the records at one index have equal occurrence
    // numbers and vertices. The viewport in force at the draw is then all that can set their keys
    // apart.
    feed(moved);
    feed(triangle(0));
    feed(triangle(0));
    std::vector<rt::GxDrawRecord> before = drawsOf(endFrame(), rt::kGxDraw);
    ASSERT_EQ(between.size(), 2u);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_NE(between[0].key, before[0].key);
    EXPECT_EQ(between[1].key, before[1].key);
}

TEST_F(GxRecords, ALoadOverwrittenBeforeTheNextDrawIsLeftAsRecorded) {
    // The records are four loads and then the draw. A load counts as overwritten when a later one
    // covers its whole address range before the draw, even with other loads in between, as load 1
    // lies between loads 0 and 2.
    feed(Encoder().xf(0x00, {1, 2, 3, 4}).xf(0x0C, {5}).xf(0x00, {6, 7, 8, 9, 10}).xf(0x0C, {11, 12}));
    feed(triangle(0));
    rt::GxFrame f = endFrame();
    ASSERT_EQ(f.draws.size(), 5u);
    EXPECT_EQ(f.draws[0].noInterp, 1);   // 0-3 covered by 0-4
    EXPECT_EQ(f.draws[1].noInterp, 1);   // 0x0C covered by 0x0C-0x0D
    EXPECT_EQ(f.draws[2].noInterp, 0);
    EXPECT_EQ(f.draws[3].noInterp, 0);
    EXPECT_EQ(f.draws[0].key, f.draws[0].seqHash);   // overwritten loads keep their own key
    EXPECT_NE(f.draws[2].key, f.draws[2].seqHash);
    // A load that survives to the draw takes the draw's source, as its key does.
    EXPECT_EQ(f.draws[2].sourceId, f.draws[4].sourceId);
}

// Contents and address are varied separately. The list at 0x80004000 gets new vertices and must
// keep its source and key, while the list at 0x80006000 holds the bytes the first one had in frame
// a and must still get another source.
TEST_F(GxRecords, ADrawInADisplayListIsKnownByTheListsAddress) {
    Encoder one = triangle(0), two = triangle(9);
    putBytes(0x4000, one.bytes);
    putBytes(0x5000, two.bytes);
    putBytes(0x6000, one.bytes);
    // Both triangles encode to the same size, so this length fits whichever one is in memory.
    const u32 n = static_cast<u32>(one.bytes.size());
    feed(Encoder().callList(0x80004000, n));
    rt::GxFrame a = endFrame();
    putBytes(0x4000, two.bytes);   // other vertices at the same address
    feed(Encoder().callList(0x80004000, n).callList(0x80006000, n));
    rt::GxFrame b = endFrame();
    feed(triangle(0));   // the same vertices outside the list
    rt::GxFrame c = endFrame();
    EXPECT_EQ(a.draws[0].sourceId, b.draws[0].sourceId);
    EXPECT_EQ(a.draws[0].key, b.draws[0].key);
    EXPECT_NE(b.draws[1].sourceId, b.draws[0].sourceId);
    EXPECT_NE(c.draws[0].sourceId, a.draws[0].sourceId);
}

// Positions are fetched by 8-bit index from a base with a stride of 12. The highest index of the
// first draw is 4, which needs 5 * 12 = 60 bytes, and the snapshot holds 64. The second draw uses
// index 0 alone, which that snapshot already covers, so one record serves both.
TEST_F(GxRecords, PositionArraySnapshotsAreRecordedWithTheirDraw) {
    for (u32 i = 0; i < 64; ++i) putFloat(0x20000 + 4 * i, static_cast<float>(i));
    feed(Encoder().cp(0x50, 2u << 9).cp(0xA0, 0x20000).cp(0xB0, 12));
    feed(Encoder().begin(aurora::gx::kTriangles, 0, 3).u8(4).u8(1).u8(2));
    feed(Encoder().begin(aurora::gx::kTriangles, 0, 3).u8(0).u8(0).u8(0));   // index 0 of base 0x20000
    rt::GxFrame f = endFrame();
    std::vector<rt::GxDrawRecord> arrays = drawsOf(f, rt::kGxPositionArray);
    ASSERT_EQ(arrays.size(), 1u);
    const rt::GxDrawRecord& r = arrays[0];
    EXPECT_EQ(r.count, 64u);
    EXPECT_EQ(r.param, 12u);
    // The record's offset leads to the 8-byte snapshot address inside the command, and the three
    // bytes before it are the extension's opcode and number.
    EXPECT_EQ(gxtest::hex(f.commands.data() + r.offset, 8), hex64(r.snapshot));
    EXPECT_EQ(gxtest::hex(f.commands.data() + r.offset - 3, 3), "500010");
    // The snapshot field is a host address, so the copied bytes can be read through it directly
    // and compared with guest memory.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(r.snapshot), rt::g_mem + 0x20000, 64), 0);
    EXPECT_EQ(r.posFormat, 4);
    EXPECT_EQ(r.sourceId & 1, 1u);
    EXPECT_TRUE(drawsOf(f, rt::kGxDraw).empty());   // indexed positions give no draw record
}

}  // namespace
}  // namespace gxtest
