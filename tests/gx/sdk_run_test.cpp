// End to end: zprx runs a recompiled program that drives the GX hardware as the SDK does,
// and the frames the kit received (its record) decode to the draws the program issued, with
// the vertex arrays, the display list, the texture, the EFB copy and the draw-done token.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/gx_stream.h"
#include "common/run_command.h"
#include "common/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer holds two digits and the terminator snprintf writes. Digits are upper case, and
// expected strings must match that.
std::string hex(const std::uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02X", p[i]), s += b;
    return s;
}
// Most significant byte first, as in the command stream, so the text reads like the literal:
// 0x10203001 gives 10203001.
std::string hexBe32(std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    return hex(b, 4);
}
std::string hexFloat(float f) { return hexBe32(std::bit_cast<std::uint32_t>(f)); }

// The arrays stand apart from the command bytes, in the order they were recorded. The test pairs
// them with the snapshot commands by that order.
struct RecordedFrame {
    Bytes bytes;
    std::vector<Bytes> arrays;
};

// Each frame is a length, that many command bytes, an array count, and then a length and bytes for
// each array. A frame cut short at the end of the file is dropped and the complete ones before it
// are returned. A file that can't be opened gives no frames, which the caller asserts against.
std::vector<RecordedFrame> readRecord(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<RecordedFrame> frames;
    size_t at = 0;
    // The record's own lengths are little-endian, unlike the numbers inside the command stream.
    // The top byte is widened to unsigned before its shift so that it can't land in the sign bit
    // of an int.
    auto u32 = [&](std::uint32_t& v) {
        if (at + 4 > all.size()) return false;
        v = all[at] | all[at + 1] << 8 | all[at + 2] << 16 | static_cast<std::uint32_t>(all[at + 3]) << 24;
        at += 4;
        return true;
    };
    auto take = [&](std::uint32_t n, Bytes& out) {
        if (at + n > all.size()) return false;
        out.assign(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    };
    std::uint32_t n, count;
    while (u32(n)) {
        RecordedFrame f;
        if (!take(n, f.bytes) || !u32(count)) break;
        f.arrays.resize(count);
        for (Bytes& a : f.arrays)
            if (!u32(n) || !take(n, a)) return frames;
        frames.push_back(std::move(f));
    }
    return frames;
}

// One line per command of the frame's commands (after the preamble's first pass marker).
class Lines final : public aurora::gx::StreamSink {
public:
    std::vector<std::string> lines;
    void cp(std::uint8_t reg, std::uint32_t v) override { lines.push_back("CP " + hex(&reg, 1) + "=" + hexBe32(v)); }
    void bp(std::uint32_t v) override { lines.push_back("BP " + hexBe32(v)); }
    // The address is printed in decimal and followed by a space, so a search for "XF 0 " can't
    // match a load at another address.
    void xf(std::uint16_t a, std::span<const std::uint8_t> w) override {
        lines.push_back("XF " + std::to_string(a) + " " + hex(w.data(), w.size()));
    }
    void indexedLoad(std::uint8_t op, std::uint32_t) override { lines.push_back("INDEXED " + std::to_string(op)); }
    void draw(std::uint8_t prim, std::uint8_t vat, std::uint16_t count, std::span<const std::uint8_t> v) override {
        lines.push_back("DRAW " + std::to_string(prim) + " " + std::to_string(vat) + " x" + std::to_string(count) + " " +
                        hex(v.data(), v.size()));
    }
    void callList(std::uint32_t, std::uint32_t) override { lines.push_back("CALL"); }
    // The number is printed as four hex digits, and a few extensions add fields read big-endian
    // from fixed payload offsets. For 0x0010 the size follows the 8-byte snapshot address. For
    // 0x0030 the map is byte 0, and the width, height and format start at bytes 9, 13 and 17, so
    // the payload must have at least 21 bytes.
    void extension(std::uint16_t op, std::span<const std::uint8_t> p) override {
        auto be = [&p](size_t at) { return std::uint32_t{p[at]} << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]; };
        std::string l = "EXT " + hexBe32(op).substr(4);
        if (op >= 0x10 && op < 0x1C) l += " size " + std::to_string(be(8));
        if (op == 0x30) l += " map " + std::to_string(p[0]) + " " + std::to_string(be(9)) + "x" + std::to_string(be(13)) +
                             " fmt " + std::to_string(be(17));
        if (op == 0x35 || op == 0x36) l += " " + std::to_string(be(0)) + "," + std::to_string(be(4)) + "," + std::to_string(be(8));
        if (op == 0x60) l += " " + std::to_string(p[0]);
        lines.push_back(l);
    }
};

// Matches the start of a line only. A miss returns npos, which is larger than any index, so an
// EXPECT_LT with a missing line on its left fails as it should.
size_t find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

TEST(GxSdkRun, TheKitReceivesTheDrawsTheProgramIssued) {
    const zprxtest::TemporaryFolder folder("zprx-gx");
    const fs::path& dir = folder.path();
    fs::copy_file(ZPRX_BIN, dir / "zprx");
    fs::copy_file(GX_MODULE, dir / "zprx_game.so");
    fs::copy_file(GX_DOL, dir / "gx.dol");
    // The program runs inside the temporary folder with HOME there too, so the record and output
    // land in it. A hang ends through timeout with a nonzero code, and the assertion on the code
    // then prints the captured output.
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' AURORA_TEST_RECORD=record.bin timeout 60 ./zprx --mute --dol gx.dol --headless --frames 30 "
                            ">out.txt 2>&1";
    const int code = zprxtest::runCommand(cmd);
    std::ifstream outFile(dir / "out.txt");
    const std::string out{std::istreambuf_iterator<char>(outFile), std::istreambuf_iterator<char>()};
    ASSERT_EQ(code, 0) << out;
    std::vector<RecordedFrame> frames = readRecord(dir / "record.bin");
    ASSERT_FALSE(frames.empty()) << out;
    EXPECT_EQ(out.find("[gx] unknown command"), std::string::npos) << out;
    EXPECT_EQ(out.find("with no base"), std::string::npos) << out;

    for (const RecordedFrame& f : frames) {
        // The format starts fresh for each frame, so a frame has to decode from its own preamble
        // without state from the frames before it. The reader needs the format to know how long a
        // draw's vertices are.
        aurora::gx::VertexFormat format;
        Lines sink;
        ASSERT_EQ(aurora::gx::readStream(f.bytes, format, sink), "");
        const std::vector<std::string>& l = sink.lines;
        // The commands begin at the frame's first pass marker; the preamble replays state.
        const size_t start = find(l, "EXT 0060");
        ASSERT_NE(start, std::string::npos);
        const std::vector<std::string> c(l.begin() + static_cast<std::ptrdiff_t>(start), l.end());
        std::string all;
        for (const std::string& s : c) all += s + "\n";
        // The list's draw appears inline among the frame's commands, so no call may remain, and no
        // indexed load either.
        EXPECT_EQ(find(c, "CALL"), std::string::npos) << all;
        EXPECT_EQ(find(c, "INDEXED"), std::string::npos) << all;
        EXPECT_EQ(find(c, "CP A0"), std::string::npos) << all;   // array bases travel as snapshots

        // The copy smaller than the screen turned the frame's first marker off-screen.
        EXPECT_EQ(c[0], "EXT 0060 0");
        std::string matrix;
        // Three rows of four, with the translation in the last column: the matrix moves the
        // geometry by -5 in z.
        for (float m : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5}) matrix += hexFloat(m);
        EXPECT_NE(find(c, "XF 0 " + matrix), std::string::npos) << all;
        EXPECT_NE(find(c, "EXT 0030 map 0 64x64 fmt 6"), std::string::npos) << all;

        // The indexed triangle, the display list's quad, the direct triangle, in order.
        const size_t tri = find(c, "DRAW 2 0 x3 "), quad = find(c, "DRAW 0 0 x4 "), direct = find(c, "DRAW 2 1 x3 ");
        ASSERT_NE(tri, std::string::npos) << all;
        ASSERT_NE(quad, std::string::npos) << all;
        ASSERT_NE(direct, std::string::npos) << all;
        EXPECT_LT(tri, quad);
        EXPECT_LT(quad, direct);
        std::string quadBytes;
        // A vertex is an index byte and a 4-byte colour. Vertex 1 gives 05 and then 10203001.
        for (std::uint32_t v = 0; v < 4; ++v) quadBytes += hex(reinterpret_cast<const std::uint8_t*>("\x04\x05\x06\x07") + v, 1) + hexBe32(0x10203000u | v);
        EXPECT_EQ(c[quad], "DRAW 0 0 x4 " + quadBytes);
        // Frame n colours the indexed triangle with n and draws the direct one at y = n.
        const std::string triBytes = c[tri].substr(12);
        // The frame number is taken from the draw itself and not from the record's position in the
        // file. The prefix cut off above is 12 characters long; after it come two digits of index
        // and two for the colour's FF, so the four digits at 4 are n. With n = 7 the first vertex
        // reads 00FF000700 and yields 0007.
        const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(triBytes.substr(4, 4), nullptr, 16));
        std::string expectTri, expectDirect;
        for (std::uint32_t v = 0; v < 3; ++v) {
            // The literal begins with a zero byte, so it is read by pointer and length, never as a
            // C string.
            expectTri += hex(reinterpret_cast<const std::uint8_t*>("\x00\x01\x02") + v, 1) + hexBe32(0xFF000000u | n << 8 | v);
            // With n = 7, vertex 1 is 3F800000 40E00000 BF800000 and then the colour 00FF00FF.
            expectDirect += hexFloat(static_cast<float>(v)) + hexFloat(static_cast<float>(n)) + hexFloat(-1) + "00FF00FF";
        }
        EXPECT_EQ(triBytes, expectTri);
        EXPECT_EQ(c[direct], "DRAW 2 1 x3 " + expectDirect);

        // Position snapshots: indices 0-2 first (64 bytes), then up to 7 for the list (128),
        // holding the program's positions as it wrote them.
        ASSERT_EQ(f.arrays.size(), 2u) << all;
        EXPECT_LT(find(c, "EXT 0010 size 64"), tri);
        EXPECT_LT(find(c, "EXT 0010 size 128"), quad);
        // This check would also pass if the line were missing, since npos is greater than tri. The
        // one before it, against quad, is what catches that.
        EXPECT_GT(find(c, "EXT 0010 size 128"), tri);
        // Position i is (i, 2i, -i), 12 bytes or 24 digits. For i = 0 the z is negative zero,
        // 80000000, and the bytes must agree on that too.
        std::string positions;
        for (int i = 0; i < 8; ++i)
            positions += hexFloat(static_cast<float>(i)) + hexFloat(static_cast<float>(2 * i)) + hexFloat(-static_cast<float>(i));
        // Only the positions the indices reach are compared: 3 * 12 = 36 bytes of the first
        // snapshot's 64, and 8 * 12 = 96 of the second's 128.
        EXPECT_EQ(hex(f.arrays[0].data(), 36), positions.substr(0, 72));
        EXPECT_EQ(hex(f.arrays[1].data(), 96), positions);

        // The copy to a texture, the token, and the marker that follows the copy.
        const size_t copy = find(c, "EXT 0035 0,0,320");
        ASSERT_NE(copy, std::string::npos) << all;
        EXPECT_EQ(c[copy + 1], "EXT 0036 320,240,6");
        EXPECT_EQ(c[copy + 2].substr(0, 8), "EXT 0037");
        EXPECT_EQ(c[copy + 3], "BP 52000060");
        EXPECT_EQ(c[copy + 4], "EXT 0060 1");
        // The token carries the same n as the triangle's colour, in the low 24 bits: n = 7 gives
        // BP 48000007.
        EXPECT_EQ(c[copy + 5], "BP 48" + hexBe32(n).substr(2));
    }
}

}  // namespace
