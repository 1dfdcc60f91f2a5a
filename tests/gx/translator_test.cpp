// The translator's command table, byte for byte, its incremental parsing, display lists,
// EFB copies with their pass markers, the PE interrupts and the frame preamble.
#include <algorithm>

#include "gx_support.h"
#include "runtime/core/irq.h"
#include "runtime/core/mmio.h"
#include "runtime/gx/fifo.h"

namespace gxtest {
namespace {

constexpr u32 kVcdPosColour = 1u << 9 | 1u << 13;                // direct xyz, direct colour 0
// Works out to 0x16009, as kVcdPosColour does to 0x2200; the preamble test spells both out as
// literals, so a change here must be made there too.
constexpr u32 kVatFloatRgba8 = 1u | 4u << 1 | 1u << 13 | 5u << 14; // xyz float, RGBA8

// A triangle of format 0 under kVcdPosColour / kVatFloatRgba8.
Encoder& triangle(Encoder& e, float x, unsigned vertices = 3, aurora::gx::Primitive prim = aurora::gx::kTriangles) {
    // Each vertex takes 16 bytes, three floats and a colour word, which is what the two constants
    // above describe. The parser finds the end of a draw from those registers, so feed
    // formatZero() before a triangle.
    e.begin(prim, 0, static_cast<u16>(vertices));
    for (unsigned i = 0; i < vertices; ++i) e.f32(x + static_cast<float>(i)).f32(1).f32(-2).u32(0xFF8040FF);
    return e;
}

Encoder formatZero() {
    Encoder e;
    e.cp(0x50, kVcdPosColour).cp(0x60, 0).cp(0x70, kVatFloatRgba8);
    return e;
}

// Host address of guest offset a, as the extension commands carry it.
u64 host(u32 a) { return reinterpret_cast<std::uintptr_t>(rt::g_mem + a); }

// One line of the command table: the guest's stream, the exact bytes expected from it, and a label
// printed when they differ.
struct Row {
    const char* what;
    Encoder in;
    Encoder out;
};

TEST_F(GxTest, EveryCommandOfTheTableTranslatesToItsBytes) {
    // Fixture data in guest memory: an indexed XF source and a display list.
    for (u32 i = 0; i < 4; ++i) put32(0x3000 + 2 * 0x40 + 4 * i, 0x11111111 * (i + 1));
    put32(0x1FFFFFC, 0xAAAAAAAA);   // an indexed source at the end of memory continues at its start
    put32(0, 0xBBBBBBBB);
    Encoder list;
    list.bp(0x4F, 0x00FF20).nop();
    putBytes(0x2000, list.bytes);

    // The size fields hold width and height minus one, so 63 and 31 come back as 64 and 32 in the
    // texture extension below.
    const u32 image = 63 | 31u << 10 | 4u << 20;   // 64 by 32 RGB565
    Encoder copyRegs;
    // The source starts at 10,20 and its size is again stored minus one. The destination is in
    // units of 32 bytes, hence the shift by 5.
    copyRegs.bp(0x49, 10 | 20u << 10).bp(0x4A, 639 | 479u << 10).bp(0x4B, 0x00400000 >> 5);

    std::vector<Row> rows;
    auto add = [&rows](const char* what, Encoder in, Encoder out) { rows.push_back({what, std::move(in), std::move(out)}); };
    add("nop, 0x44 and vertex-cache invalidation", Encoder().nop().u8(0x44).invalidateVertexCache(),
        Encoder().nop().u8(0x44).invalidateVertexCache());
    add("CP write", Encoder().cp(0x50, kVcdPosColour), Encoder().cp(0x50, kVcdPosColour));
    // An array base is a guest address, so it is kept for the translator's own lookups and nothing
    // is emitted; the stride does go through.
    add("CP array base stays behind", Encoder().cp(0xA0, 0x1000).cp(0xA4, 0x2000), Encoder());
    add("CP array stride", Encoder().cp(0xB0, 12), Encoder().cp(0xB0, 12));
    add("XF load", Encoder().xf(0x1020, {1, 2, 3}), Encoder().xf(0x1020, {1, 2, 3}));
    // Index 2 times stride 0x40 on base 0x3000 gives 0x3080, where the fixture words lie. The
    // output is a direct XF load holding the fetched values.
    add("indexed XF load A from guest memory",
        Encoder().cp(0xAC, 0x3000).cp(0xBC, 0x40).indexedXf(0, 2, 0x24, 3),
        Encoder().cp(0xBC, 0x40).xf(0x24, {0x11111111, 0x22222222, 0x33333333}));
    // With stride 0 the index 7 adds nothing, so the first word is read from the last four bytes
    // of memory and the second from offset 0.
    add("indexed XF load D wraps at the end of guest memory",
        Encoder().cp(0xAF, 0x81FFFFFC).cp(0xBF, 0).indexedXf(3, 7, 0x400, 2),
        Encoder().cp(0xBF, 0).xf(0x400, {0xAAAAAAAA, 0xBBBBBBBB}));
    add("display-list call expands inline", Encoder().callList(0x80002000, static_cast<u32>(list.bytes.size())),
        Encoder().bp(0x4F, 0x00FF20).nop());
    add("BP write", Encoder().bp(0x4F, 0x00FF20), Encoder().bp(0x4F, 0x00FF20));
    add("BP mask and masked write", Encoder().bp(0xFE, 0x0000FF).bp(0x50, 0x123456),
        Encoder().bp(0xFE, 0x0000FF).bp(0x50, 0x123456));
    // The expected stream has the widescreen mode command ahead of the draw, because the first
    // draw of a pass emits its mode.
    Encoder drawn = formatZero(), drawnOut = formatZero();
    triangle(drawn, 1);
    triangle(wide3D(drawnOut), 1);
    add("draw", drawn, drawnOut);
    add("PE token", Encoder().bp(0x47, 0x1234), Encoder().bp(0x47, 0x1234));
    // The length of an unknown command is not known, so the valid BP write after it cannot be
    // located and is lost as well.
    add("unknown command drops the rest", Encoder().u8(0xC8).bp(0x4F, 1), Encoder());
    // The write of the address register 0x94 triggers the extension, which takes size and format
    // from the 0x88 write before it and replaces the guest address with a host one.
    add("texture load", Encoder().bp(0x88, image).bp(0x94, 0x00100000 >> 5),
        Encoder().bp(0x88, image).bp(0x94, 0x00100000 >> 5).u8(0x50).u16(0x30).u8(0).u32(u32(host(0x100000) >> 32))
            .u32(u32(host(0x100000))).u32(64).u32(32).u32(4).u32(0).u8(0).u32(0).u32(0));
    // A count of 16 stands for 16 times 16, or 256 entries. The extension comes before the 0x65
    // write that triggered it, unlike the texture's, which follows its trigger.
    add("TLUT load", Encoder().bp(0x64, 0x00200000 >> 5).bp(0x65, 768 | 16u << 10),
        Encoder().bp(0x64, 0x00200000 >> 5).u8(0x50).u16(0x31).u8(16).u32(u32(host(0x200000) >> 32))
            .u32(u32(host(0x200000))).u32(1).u16(256).u32(0).u32(0).bp(0x65, 768 | 16u << 10));
    Encoder copyIn = copyRegs, copyOut = copyRegs;
    copyIn.bp(0x52, 12u << 3);   // RGBA8
    // Source rectangle, size with format, and destination all precede the 0x52 write that starts
    // the copy, so they are known by then. A marker for the next pass follows it.
    copyOut.u8(0x50).u16(0x35).u32(10).u32(20).u32(640).u32(480);
    copyOut.u8(0x50).u16(0x36).u32(640).u32(480).u32(6).u8(0);
    copyOut.u8(0x50).u16(0x37).u32(u32(host(0x400000) >> 32)).u32(u32(host(0x400000)));
    copyOut.bp(0x52, 12u << 3).u8(0x50).u16(0x60).u8(1);
    add("EFB copy to a texture", copyIn, copyOut);
    add("display copy", Encoder().bp(0x52, 1u << 14), Encoder().bp(0x52, 1u << 14).u8(0x50).u16(0x60).u8(1));

    // The unknown-command row logs a line, which is kept out of the test's output.
    testing::internal::CaptureStdout();
    for (const Row& r : rows) {
        feed(r.in);
        EXPECT_EQ(outputHex(), hex(r.out.bytes)) << r.what;
        // Empties the output for the next row. Register values survive the end of a frame, so a
        // row that depends on a register should write it itself.
        endFrame();
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(GxTest, FourBytesAtATimeGiveTheSameFrameAsOneFeed) {
    for (u32 i = 0; i < 16; ++i) put32(0x3000 + 4 * i, 0x01010101 * i);
    Encoder e = formatZero();
    // Index 1 with stride 16 reads from 0x3010, the fixture's words 4 to 7, which is why the
    // decoded load begins with 04040404.
    e.xf(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).cp(0xAC, 0x3000).cp(0xBC, 16).indexedXf(0, 1, 0x30, 4);
    triangle(e, 5, 300);   // a large draw arriving over many writes
    e.bp(0x4F, 0x00FF20).u8(0x48).u8(0).u8(0).u8(0);
    triangle(e, 7, 4, aurora::gx::kQuads);
    // Positions through an index into array 0.
    e.cp(0x51, 0).cp(0x50, 2u << 9).cp(0x71, 1u | 4u << 1).cp(0xA0, 0x5000).cp(0xB0, 12);
    // Format 1 now takes its positions from 8-bit indices. The highest, 2, with stride 12 reaches
    // up to byte 36 of the array, so the array record must cover at least that much.
    e.begin(aurora::gx::kPoints, 1, 3).u8(0).u8(2).u8(1);

    std::vector<std::string> frames;
    // Piece size 0 feeds everything at once and comes first, as frames[0] is the reference for the
    // others.
    for (size_t chunk : {size_t{0}, size_t{4}, size_t{1}, size_t{2}}) {
        feed(e, chunk);
        rt::GxFrame f = endFrame();
        Decoded d = decode(f);
        // The message is evaluated only when the check fails, so faults[0] is not touched while
        // the list is empty.
        EXPECT_TRUE(d.faults.empty()) << d.faults[0];
        frames.push_back(d.text());
    }
    EXPECT_NE(frames[0].find("DRAW 2 fmt 0 x300"), std::string::npos) << frames[0];
    EXPECT_NE(frames[0].find("XF 0030 04040404050505050606060607070707"), std::string::npos) << frames[0];
    EXPECT_NE(frames[0].find("ARRAY 0 64 "), std::string::npos) << frames[0];
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[0]) << "piece size " << i;
}

// The draw is 3 + 100 * 16 = 1603 bytes, so it stays incomplete over hundreds of four-byte writes
// and must come out once and whole. The output is read without ending the frame.
TEST_F(GxTest, ALargeDrawIsParsedOnceItsLastByteArrived) {
    Encoder e = formatZero(), expect = formatZero();
    triangle(e, 0, 100);
    triangle(wide3D(expect), 0, 100);
    feed(e, 4);
    EXPECT_EQ(output().size(), expect.bytes.size());
    EXPECT_EQ(outputHex(), hex(expect.bytes));
}

TEST_F(GxTest, ADisplayListRecordedThroughThePipeIsCalledInline) {
    // The CPU FIFO points at the list's buffer: the pipe's bytes land there.
    rt::mmio_wr(0xCC000020, 0x0000, 2);
    rt::mmio_wr(0xCC000022, 0x0010, 2);   // GP FIFO at 0x00100000
    rt::hwWrite16(0x300C, 0x0030);
    rt::hwWrite16(0x300E, 0x0000);        // CPU FIFO at 0x00300000
    rt::mmio_wr(0xCC003014, 0x00300000, 4);
    rt::mmio_wr(0xCC003010, 0x00300100, 4);
    Encoder list = formatZero();
    triangle(list, 3);
    list.bp(0x4F, 0x000077);
    feed(list, 4);
    // While the CPU FIFO and the GP FIFO have different bases, pipe writes are stored in memory
    // and none of them is translated.
    EXPECT_EQ(outputHex(), "");
    // The write pointer moves by the bytes stored, so its distance from the base is the list's
    // length. The equality below also requires that a tail shorter than four bytes is not padded.
    const u32 listSize = rt::mmio_rd(0xCC003014, 4) - 0x00300000;
    EXPECT_EQ(listSize, list.bytes.size());

    // Rewriting the high half is enough, since the low half is already 0: both bases are
    // 0x00100000 again and the pipe feeds the translator.
    rt::hwWrite16(0x300C, 0x0010);        // back to the GP FIFO
    Encoder call;
    call.callList(0x80300000, listSize).bp(0x4F, 0x000001);
    feed(call, 4);
    Encoder expect = formatZero();
    triangle(wide3D(expect), 3);
    expect.bp(0x4F, 0x000077).bp(0x4F, 0x000001);
    EXPECT_EQ(outputHex(), hex(expect.bytes));   // no 0x40 reaches the kit
}

TEST_F(GxTest, AListThatCallsItselfStopsAtTheFourthLevel) {
    Encoder list;
    list.bp(0x4F, 0x000001).callList(0x80002000, 14);
    // The list names its own length before it is complete: 5 bytes of BP write and 9 of call. The
    // check catches an encoding change that would make the literal 14 wrong.
    ASSERT_EQ(list.bytes.size(), 14u);
    putBytes(0x2000, list.bytes);
    feed(Encoder().callList(0x80002000, 14));
    // Each level emits its BP write before calling the next, so four writes mean that the call
    // made from the fourth level was dropped.
    EXPECT_EQ(outputHex(), hex(Encoder().bp(0x4F, 1).bp(0x4F, 1).bp(0x4F, 1).bp(0x4F, 1).bytes));
}

TEST_F(GxTest, DisplayListsAreReadWithinGuestMemory) {
    // A list that claims to run past the end of the 32 MiB buffer is read up to its end.
    Encoder list;
    list.bp(0x4F, 0x000002).bp(0x4F, 0x000003);
    // The two writes are 10 bytes and end exactly at 0x2000000. The claimed size would overflow 32
    // bits if it were added to the address.
    putBytes(0x1FFFFF6, list.bytes);
    feed(Encoder().callList(0x81FFFFF6, 0xFFFFFFFF).bp(0x4F, 4));
    EXPECT_EQ(outputHex(), hex(Encoder().bp(0x4F, 2).bp(0x4F, 3).bp(0x4F, 4).bytes));
    // A list whose last command is cut at the end of memory leaves it out.
    putBytes(0x1FFFFFE, {0x61, 0x4F});
    endFrame();
    // Two bytes of a five-byte BP write are left in memory. They must be discarded at the list's
    // end and not be joined to the command that follows the call.
    feed(Encoder().callList(0x01FFFFFE, 100).bp(0x4F, 5));
    EXPECT_EQ(outputHex(), hex(Encoder().bp(0x4F, 5).bytes));
}

TEST_F(GxTest, ListsThatFanOutStopAtTheFramesBudget) {
    // Each of three levels calls the next 200 times: 200^3 expansions of the innermost list
    // would take minutes; the frame's display-list budget ends them.
    Encoder inner;
    for (int i = 0; i < 1000; ++i) inner.nop();
    putBytes(0x40000, inner.bytes);
    // The lists at 0x10000, 0x20000 and 0x30000 each call the next, 200 calls of 9 bytes making
    // 1800. The innermost at 0x40000 is the fourth level, which is still allowed, so the budget
    // and not the depth limit has to stop the expansion.
    for (u32 level = 0; level < 3; ++level) {
        Encoder calls;
        for (int i = 0; i < 200; ++i) calls.callList(0x10000 * (level + 2), level == 2 ? 1000 : 1800);
        putBytes(0x10000 * (level + 1), calls.bytes);
    }
    testing::internal::CaptureStdout();
    feed(Encoder().callList(0x10000, 1800));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("dropped: the frame expanded 64 MiB of lists"), std::string::npos) << log;
    // The innermost list holds one-byte NOPs that are copied through, so the output size shows how
    // much was expanded.
    EXPECT_LE(output().size(), size_t{64} << 20);
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 8);
    // The next frame may expand lists again.
    endFrame();
    feed(Encoder().callList(0x40000, 1000));
    EXPECT_EQ(output().size(), 1000u);
}

TEST_F(GxTest, DrawsWithTooFewVerticesDisappear) {
    struct Case {
        aurora::gx::Primitive prim;
        unsigned vertices;
        bool kept;
    } cases[] = {
        {aurora::gx::kTriangles, 2, false},  {aurora::gx::kTriangles, 3, true},
        {aurora::gx::kTriangleStrip, 2, false}, {aurora::gx::kTriangleFan, 3, true},
        {aurora::gx::kQuads, 3, false},      {aurora::gx::kQuads, 4, true},
        {aurora::gx::kLines, 1, false},      {aurora::gx::kLineStrip, 2, true},
        {aurora::gx::kPoints, 1, true},      {aurora::gx::kPoints, 0, false},
    };
    // The formats are set once in a frame of their own; the draws in later frames rely on them
    // persisting.
    feed(formatZero());
    endFrame();
    for (const Case& c : cases) {
        Encoder e;
        triangle(e, 0, c.vertices, c.prim);
        feed(e);
        // A dropped draw must leave nothing behind, not even the mode command that a kept one gets
        // in front of it.
        EXPECT_EQ(outputHex(), c.kept ? kWide3D + hex(e.bytes) : "") << std::hex << int{c.prim} << " x" << c.vertices;
        endFrame();
    }
}

TEST_F(GxTest, AnUnknownCommandDropsTheRestOfItsRunWithEightLinesAtMost) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) {
        Encoder e;
        // The write before the unknown byte must survive and the one after it, value 0x100, must
        // not. Ten different unknown bytes are sent, yet the log stops after eight lines.
        e.bp(0x4F, static_cast<u32>(i)).u8(0xC0 + static_cast<u32>(i)).bp(0x4F, 0x100);
        feed(e);
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8) << log;
    EXPECT_NE(log.find("[gx] unknown command C0 (depth 0)\n"), std::string::npos) << log;
    Encoder kept;
    for (int i = 0; i < 10; ++i) kept.bp(0x4F, static_cast<u32>(i));
    EXPECT_EQ(outputHex(), hex(kept.bytes));   // each write began a new run
}

TEST_F(GxTest, EfbCopiesOfTheScreenKeepTheMarkerSmallerOnesClearIt) {
    // The limits are 576 wide and 360 high, and both must be met: 575x480 and 640x359 each miss
    // one by a single pixel and clear the flag.
    struct Case {
        u32 width, height;
        u8 flag;
    } cases[] = {{640, 480, 1}, {320, 240, 0}, {576, 360, 1}, {575, 480, 0}, {640, 359, 0}};
    for (const Case& c : cases) {
        Encoder e;
        e.bp(0x4A, (c.width - 1) | (c.height - 1) << 10).bp(0x4B, 0x00500000 >> 5).bp(0x52, 8u << 3 | 1u << 9);   // RGB565, half size
        feed(e);
        EXPECT_TRUE(rt::gxIsCopyDestination(0x00500000));
        rt::GxFrame f = endFrame();
        EXPECT_FALSE(rt::gxIsCopyDestination(0x00500000));   // the set is the frame's
        Decoded d = decode(f);
        ASSERT_TRUE(d.faults.empty()) << d.faults[0];
        ASSERT_GE(d.lines.size(), 7u);
        // The first line marks the pass that the copy ended and carries the copy's verdict. The
        // last line marks the pass begun after it, which no copy has cleared yet.
        EXPECT_EQ(d.lines.front(), "PASS " + std::to_string(c.flag)) << c.width << "x" << c.height;
        EXPECT_EQ(d.lines[3], "COPY FROM 0,0 " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // Halving rounds up: a width of 575 gives 288 and a height of 359 gives 180.
        EXPECT_EQ(d.lines[4], "COPY SIZE " + std::to_string((c.width + 1) / 2) + "x" + std::to_string((c.height + 1) / 2) +
                                  " fmt 4 half 1");
        EXPECT_EQ(d.lines[5], "COPY TO guest:0500000");
        EXPECT_EQ(d.lines.back(), "PASS 1");
    }
}

// Runs the queued interrupts' host services (no guest handler is installed).
void serviceInterrupts() {
    rt::Ctx c;
    while (!rt::sched::g_interrupts.empty()) {
        // The function is moved out and its entry removed before it runs, so an interrupt it
        // queues itself is picked up by the same loop.
        rt::sched::InterruptFn fn = std::move(rt::sched::g_interrupts.front());
        rt::sched::g_interrupts.pop_front();
        fn(c);
    }
}

TEST_F(GxTest, FinishAndTokenWritesRaiseThePeInterrupts) {
    rt::sched::g_interrupts.clear();
    rt::hwWrite16(0x100A, 0);
    feed(Encoder().bp(0x45, 2));
    EXPECT_EQ(rt::sched::g_interrupts.size(), 1u);
    serviceInterrupts();
    // The finish bit is checked after the queued service has run. It is not cleared again, so the
    // later token interrupt reads 0xC, which is 8 and 4 together.
    EXPECT_EQ(rt::hwRead16(0x100A), 0x8);

    feed(Encoder().bp(0x47, 0xABCD));   // the token alone: no interrupt
    EXPECT_EQ(rt::hwRead16(0x100E), 0xABCD);
    EXPECT_TRUE(rt::sched::g_interrupts.empty());
    feed(Encoder().bp(0x48, 0x1234));
    // The token register already holds the new value before the interrupt is serviced.
    EXPECT_EQ(rt::hwRead16(0x100E), 0x1234);
    serviceInterrupts();
    EXPECT_EQ(rt::hwRead16(0x100A), 0xC);
    // Raising an interrupt does not consume the command: all three writes are still passed on.
    EXPECT_EQ(outputHex(), hex(Encoder().bp(0x45, 2).bp(0x47, 0xABCD).bp(0x48, 0x1234).bytes));
}

TEST_F(GxTest, ThePreambleReplaysTheMirroredStateButNotItsEvents) {
    rt::sched::g_interrupts.clear();
    Encoder e = formatZero();
    e.cp(0xA0, 0x1000).cp(0xB0, 12).cp(0x30, 0x3CF3CF00);
    // The first two loads touch neighbouring addresses, 0x10 to 0x12, and the preamble is expected
    // to join them into one run.
    e.xf(0x10, {1, 2}).xf(0x12, {3}).xf(0x1000 + 0x20, {7});
    // Under mask 0x0000FF the second write replaces the low byte alone: ABCDEF and 000017 give
    // ABCD17. The mask register itself is not replayed.
    e.bp(0x00, 0x10).bp(0x40, 0xABCDEF).bp(0xFE, 0x0000FF).bp(0x40, 0x000017);   // the mask keeps the old high bits
    // Finish, tokens, the palette load trigger 0x65 and the copy trigger 0x52 are events;
    // replaying them would repeat their effects in the next frame. The loaded palette returns as
    // an extension instead, with 2 * 16 = 32 entries.
    e.bp(0x45, 1).bp(0x47, 2).bp(0x48, 3).bp(0x64, 0x00200000 >> 5).bp(0x65, 512 | 2u << 10).bp(0x66, 0).bp(0x67, 0);
    e.bp(0x4A, 639 | 479u << 10).bp(0x52, 1u << 14);
    e.bp(0x88, 7 | 7u << 10 | 9u << 20).bp(0x98, 512 | 2u << 10).bp(0x94, 0x00300000 >> 5);
    feed(e);
    endFrame();
    // Drops the interrupts raised by the 0x45 and 0x48 writes, so they do not stay queued after
    // this test.
    rt::sched::g_interrupts.clear();
    Decoded d = decode(preamble, {});
    ASSERT_TRUE(d.faults.empty()) << d.faults[0];
    // Registers come in ascending order except 0x94, which follows 0x88 and 0x98 so that the
    // address arrives once size and palette are set. The palette precedes the texture that uses
    // it.
    const std::string expect =
        "CP 30=3CF3CF00\nCP 50=00002200\nCP 60=00000000\nCP 70=00016009\nCP B0=0000000C\n"
        "XF 0010 000000010000000200000003\nXF 1020 00000007\n"
        "BP 00000010\nBP 40ABCD17\nBP 4A077E7F\nBP 64010000\nBP 88901C07\nBP 98000A00\n"
        "BP 94018000\nPALETTE 0 guest:0200000 fmt 2 entries 32\n"
        "TEXTURE map 0 guest:0300000 8x8 fmt 9 palette 0 mip 0\n";
    EXPECT_EQ(d.text(), expect);
}

TEST_F(GxTest, TexturesPalettesAndCopiesThatPassTheEndOfMemoryAreDropped) {
    testing::internal::CaptureStdout();
    Encoder e;
    // At each of the three addresses less memory is left than the data needs: 4096 of 16384 bytes
    // here, 256 of 512 for the palette, and 1048576 of 1228800 for the copy.
    e.bp(0x88, 63 | 63u << 10 | 6u << 20).bp(0x94, 0x01FFF000 >> 5);   // 16 KiB of RGBA8 at 32 MiB - 4 KiB
    e.bp(0x64, 0x01FFFF00 >> 5).bp(0x65, 768 | 16u << 10);                // 512 bytes of palette
    e.bp(0x4A, 639 | 479u << 10).bp(0x4B, 0x01F00000 >> 5).bp(0x52, 12u << 3);   // 1.2 MiB of RGBA8
    feed(e);
    std::string log = testing::internal::GetCapturedStdout();
    Decoded d = decode(output(), {});
    EXPECT_TRUE(d.faults.empty());
    for (const std::string& l : d.lines) {
        EXPECT_EQ(l.find("TEXTURE"), std::string::npos) << l;
        EXPECT_EQ(l.find("PALETTE"), std::string::npos) << l;
        EXPECT_EQ(l.find("COPY"), std::string::npos) << l;
        EXPECT_NE(l, "BP 52000060");   // no copy without its destination
    }
    EXPECT_NE(log.find("[gx] texture at 01FFF000 (16384 bytes) passes the end of guest memory; dropped\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[gx] palette at 01FFFF00 (512 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("[gx] EFB copy at 01F00000 (1228800 bytes)"), std::string::npos) << log;
    // The same texture 4 KiB lower fits exactly.
    endFrame();
    // 0x1FFC000 plus 0x4000 bytes is exactly 0x2000000, so the end itself is allowed. Size and
    // format are still those written in the previous frame.
    feed(Encoder().bp(0x94, 0x01FFC000 >> 5));
    d = decode(output(), {});
    EXPECT_TRUE(d.faults.empty());
    EXPECT_EQ(d.lines.back(), "TEXTURE map 0 guest:1FFC000 64x64 fmt 6 palette 0 mip 0");
    // A base past the buffer's 32 MiB names the byte it mirrors, inside the buffer.
    endFrame();
    feed(Encoder().bp(0x94, 0x09200000 >> 5));
    d = decode(output(), {});
    EXPECT_TRUE(d.faults.empty());
    EXPECT_EQ(d.lines.back(), "TEXTURE map 0 guest:1200000 64x64 fmt 6 palette 0 mip 0");
}

TEST_F(GxTest, TextureSizesFollowTheTilesOfTheirFormat) {
    // Sizes round up to whole tiles. For format 0 a tile is 8x8 in 32 bytes, so a width of 9 needs
    // two, 64 bytes. With mipmaps the 8x8 image of format 9 adds levels of 4x4, 2x2 and 1x1, and
    // each still takes a full 32-byte tile.
    struct Case {
        u32 format, width, height;
        bool mipmaps;
        u64 bytes;
    } cases[] = {
        {0, 8, 8, false, 32},      {0, 9, 8, false, 64},       {1, 8, 4, false, 32},   {3, 5, 4, false, 64},
        {6, 4, 4, false, 64},      {6, 640, 480, false, 1228800}, {14, 16, 16, false, 128},
        {9, 8, 8, true, 64 + 32 + 32 + 32}, {4, 1, 1, false, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::gxTextureBytes(c.format, c.width, c.height, c.mipmaps), c.bytes)
            << c.format << " " << c.width << "x" << c.height;
}

}  // namespace
}  // namespace gxtest
