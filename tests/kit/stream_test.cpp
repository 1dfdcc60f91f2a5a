// The kit's reading of console-format GX bytes: vertex sizes from the format registers,
// the length of every command, faults, and what the frame's statistics take from it.
#include <gtest/gtest.h>

#include <vector>

#include "kit/frame_stats.h"
#include "kit/gx_stream.h"
#include "kit/kit.h"

namespace {

using aurora::gx::VertexFormat;
using Bytes = std::vector<std::uint8_t>;

// Writes the most significant byte first, as the console's command bytes are ordered: 0x00040010
// becomes 00 04 00 10.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Takes six bytes in all: opcode, register number, 32-bit value. The fault test relies on this
// length when it expects the following draw at byte 6.
void cp(Bytes& b, std::uint8_t reg, std::uint32_t v) {
    b.push_back(0x08);
    b.push_back(reg);
    put32(b, v);
}
// Five bytes. The register number has no byte of its own but is the top byte of v, so 0x4F00FF20
// loads 0x00FF20 into register 0x4F.
void bp(Bytes& b, std::uint32_t v) {
    b.push_back(0x61);
    put32(b, v);
}
// The stream holds no byte length for a draw, so vertexBytes must equal the size the current
// format registers give, or the reader would look for the next opcode in the wrong place. Three
// vertices of 16 bytes take 3 + 48 = 51 bytes. The 0x3C filler is never checked.
void draw(Bytes& b, std::uint8_t op, std::uint16_t count, std::size_t vertexBytes) {
    b.push_back(op);
    b.push_back(static_cast<std::uint8_t>(count >> 8));
    b.push_back(static_cast<std::uint8_t>(count));
    b.insert(b.end(), count * vertexBytes, 0x3C);
}

// Direct = 1, 8-bit index = 2, 16-bit index = 3 in two-bit VCD fields.
struct SizeCase {
    const char* what;
    // In vcdLo, bits 0 to 8 are one-bit matrix index flags and the two-bit fields start at bit 9;
    // vcdHi has two bits for each texture coordinate.
    std::uint32_t vcdLo, vcdHi, vatA, vatB, vatC;
    std::uint32_t size;
};

TEST(GxStream, VertexSizeFollowsTheFormatRegisters) {
    // An indexed attribute costs only its index, whatever its component format. In the second row
    // VAT A asks for three floats (12 bytes) and RGBA8 (4), giving 16. For normals, bit 9 selects
    // three vectors, so floats take 9 * 4 = 36; when indexed they share one index (2 bytes) unless
    // bit 31 asks for three (6).
    const SizeCase cases[] = {
        {"xy s16 position", 1u << 9, 0, 3u << 1, 0, 0, 4},
        {"xyz float position, RGBA8 colour", 1u << 9 | 1u << 13, 0, 1 | 4u << 1 | 1u << 13 | 5u << 14, 0, 0, 16},
        {"matrix index, indexed position, RGB565 colour", 1 | 2u << 9 | 1u << 13, 0, 0, 0, 0, 1 + 1 + 2},
        {"three texture matrix indices", 1u << 1 | 1u << 2 | 1u << 8, 0, 0, 0, 0, 3},
        {"u8 normal", 1u << 11, 0, 0, 0, 0, 3},
        {"float normal, binormal and tangent", 1u << 11, 0, 1u << 9 | 4u << 10, 0, 0, 36},
        {"16-bit normal indices, three of them", 3u << 11, 0, 1u << 9 | 1u << 31, 0, 0, 6},
        {"16-bit normal index, one", 3u << 11, 0, 1u << 9, 0, 0, 2},
        {"both colours RGB8 and RGBA6", 1u << 13 | 1u << 15, 0, 1u << 14 | 4u << 18, 0, 0, 3 + 3},
        {"texture 0 st s16, texture 1 s u8", 0, 1 | 1u << 2, 1u << 21 | 3u << 22, 0, 0, 4 + 1},
        {"texture 4 st float, in two VAT words", 0, 1u << 8, 0, 1u << 27 | 4u << 28, 0, 8},
        {"texture 7 indexed 16-bit", 0, 3u << 14, 0, 0, 1u << 23 | 4u << 24, 2},
        {"texture 5 st s8", 0, 1u << 10, 0, 0, 1u << 5 | 1u << 6, 2},
    };
    for (const SizeCase& c : cases) {
        VertexFormat f;
        f.vcdLo = c.vcdLo;
        f.vcdHi = c.vcdHi;
        // The VCD words are shared by the whole format, while the VAT words are kept per index;
        // only index 3 is filled here.
        f.vatA[3] = c.vatA;
        f.vatB[3] = c.vatB;
        f.vatC[3] = c.vatC;
        EXPECT_EQ(aurora::gx::vertexSize(f, 3), c.size) << c.what;
        // Index 2 still has its default VAT words, so it must measure like a format with the same
        // VCD and nothing else set. For the first row that is 2 bytes (xy u8) against 4 at index
        // 3.
        EXPECT_EQ(aurora::gx::vertexSize(f, 2), aurora::gx::vertexSize(VertexFormat{.vcdLo = c.vcdLo, .vcdHi = c.vcdHi}, 0))
            << c.what << ": another VAT index has its own format";
    }
}

// Counts what the reader hands on.
struct Counting : aurora::gx::StreamSink {
    int cps = 0, bps = 0, xfWords = 0, draws = 0, lists = 0, indexed = 0;
    std::vector<std::uint16_t> extensions;
    std::vector<std::uint16_t> counts;
    void cp(std::uint8_t, std::uint32_t) override { ++cps; }
    void bp(std::uint32_t) override { ++bps; }
    // The span holds the payload in bytes, so one load of three words adds 3, not 1.
    void xf(std::uint16_t, std::span<const std::uint8_t> w) override { xfWords += static_cast<int>(w.size() / 4); }
    void indexedLoad(std::uint8_t, std::uint32_t) override { ++indexed; }
    void draw(std::uint8_t, std::uint8_t, std::uint16_t count, std::span<const std::uint8_t>) override {
        ++draws;
        counts.push_back(count);
    }
    void callList(std::uint32_t, std::uint32_t) override { ++lists; }
    void extension(std::uint16_t op, std::span<const std::uint8_t>) override { extensions.push_back(op); }
};

// The register loads have to come first, since the reader can only find the end of a draw from the
// format set before it.
Bytes aFrame() {
    Bytes b;
    cp(b, 0x50, 1u << 9 | 1u << 13);
    cp(b, 0x71, 1 | 4u << 1 | 1u << 13 | 5u << 14);   // VAT 1: xyz floats, RGBA8
    b.push_back(0x00);
    // The low three bits of a draw opcode are the VAT index: 0x91 is 0x90 with VAT 1. Its size is
    // 12 bytes of position plus 4 of colour.
    draw(b, 0x91, 3, 16);   // triangles, VAT 1
    b.push_back(0x10);      // three XF words from 0x1000
    // The upper half holds the word count less one, so 2 announces three words; the lower half is
    // the address.
    put32(b, 2u << 16 | 0x1000);
    put32(b, 1), put32(b, 2), put32(b, 3);
    b.push_back(0x20);
    put32(b, 0x00040010);
    // A command of one byte without operands; the next byte is already a new opcode.
    b.push_back(0x48);
    // Extensions are 0x50, a 16-bit number and a payload whose length depends on that number: one
    // byte for 0x60, 13 for 0x10.
    b.insert(b.end(), {0x50, 0x00, 0x60, 0x01});   // pass marker
    b.insert(b.end(), {0x50, 0x00, 0x10});          // array base 0
    b.insert(b.end(), 13, 0);
    b.push_back(0x40);
    put32(b, 0x80100000), put32(b, 0x40);
    draw(b, 0xA9, 4, 16);   // line strip, VAT 1
    return b;
}

TEST(GxStream, EveryCommandHasItsLengthAndReachesTheSink) {
    Bytes b = aFrame();
    VertexFormat f;
    Counting sink;
    // An empty string means the bytes were read to their end without a fault.
    EXPECT_EQ(aurora::gx::readStream(b, f, sink), "");
    EXPECT_EQ(sink.cps, 2);
    EXPECT_EQ(sink.draws, 2);
    EXPECT_EQ(sink.counts, (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(sink.xfWords, 3);
    EXPECT_EQ(sink.indexed, 1);
    EXPECT_EQ(sink.lists, 1);
    EXPECT_EQ(sink.extensions, (std::vector<std::uint16_t>{0x60, 0x10}));
    EXPECT_EQ(f.vatA[1], 1 | 4u << 1 | 1u << 13 | 5u << 14);   // the format lasts beyond the bytes
}

TEST(GxStream, FaultsNameTheCommandAndWhereItStands) {
    struct Case {
        Bytes bytes;
        const char* error;
    };
    Bytes truncatedDraw;
    cp(truncatedDraw, 0x50, 1u << 9);   // xy u8 positions: 2 bytes a vertex
    // Two vertices of two bytes need four bytes of data; removing the last leaves the draw one
    // short.
    draw(truncatedDraw, 0x80, 2, 2);
    truncatedDraw.pop_back();
    // The position is that of the command's first byte, not of the place where data ran out.
    // Extensions are named by their own number, hence 99 and not 50. The XF case announces two
    // words (count field 1) but brings only four of the eight bytes.
    const Case cases[] = {
        {{0x00, 0x07}, "unknown command (command 07 at byte 1)"},
        {{0x61, 0x49, 0x00}, "truncated BP load (command 61 at byte 0)"},
        {{0x10, 0x00, 0x01, 0x10, 0x00, 0, 0, 0, 1}, "truncated XF load (command 10 at byte 0)"},
        {{0x50, 0x00, 0x99}, "unknown extension command (command 99 at byte 0)"},
        {{0x50, 0x00, 0x37, 1, 2, 3}, "truncated extension command (command 37 at byte 0)"},
        {truncatedDraw, "truncated draw (command 80 at byte 6)"},
    };
    for (const Case& c : cases) {
        VertexFormat f;
        Counting sink;
        EXPECT_EQ(aurora::gx::readStream(c.bytes, f, sink), c.error);
    }
}

TEST(GxStream, ExtensionPayloadSizes) {
    for (std::uint16_t op = 0x10; op < 0x1C; ++op) EXPECT_EQ(aurora::gx::extensionPayloadSize(op), 13) << op;
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x30), 34);
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x31), 23);
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x35), 16);
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x36), 13);
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x37), 8);
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x61), 1);
    // The first number after the array bases is unknown, which is reported as -1 because no
    // payload length can be negative.
    EXPECT_EQ(aurora::gx::extensionPayloadSize(0x1C), -1);
}

TEST(FrameStats, CountsDrawsPerFrameAndKeepsTheClearColour) {
    aurora::FrameStats stats;
    VertexFormat f;
    Bytes b;
    // This register carries alpha and red (FF, 20), the next one green and blue (60, 80); the
    // colour is complete only after both.
    bp(b, 0x4F00FF20);
    bp(b, 0x50006080);
    cp(b, 0x50, 1u << 9);
    cp(b, 0x70, 3u << 1);   // xy s16
    draw(b, 0x80, 4, 4);
    draw(b, 0x98, 3, 4);
    stats.startFrame();
    ASSERT_EQ(aurora::gx::readStream(b, f, stats), "");
    EXPECT_EQ(stats.stats().draws, 2u);
    aurora::Colour c = stats.clearColour();
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{0x20, 0x60, 0x80, 0xFF}));
    // A new frame sets the draw count back to zero but must keep the clear colour, as a register
    // holds its value until it is written again.
    stats.startFrame();
    EXPECT_EQ(stats.stats().draws, 0u);
    EXPECT_EQ(stats.clearColour().b, 0x80);
}

}  // namespace
