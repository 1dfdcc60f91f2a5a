// The picture dumps' rules with the kit replaced: the dumped frames, the test quad's stream
// and its place in the frame, ZPR_DUMP_MAX and a read-back that gives nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/gx_stream.h"
#include "runtime/diag/frame_dumps.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using namespace rt;

struct Commands : aurora::gx::StreamSink {
    struct Draw {
        std::uint8_t primitive, vat;
        std::uint16_t count;
        std::vector<std::uint8_t> vertices;
    };
    std::vector<Draw> draws;
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> extensions;
    std::vector<std::uint32_t> bps;
    void bp(std::uint32_t v) override { bps.push_back(v); }
    void draw(std::uint8_t p, std::uint8_t vat, std::uint16_t n, std::span<const std::uint8_t> v) override {
        draws.push_back({p, vat, n, {v.begin(), v.end()}});
    }
    void extension(std::uint16_t op, std::span<const std::uint8_t> p) override { extensions.push_back({op, {p.begin(), p.end()}}); }
};

float floatAt(const std::vector<std::uint8_t>& b, size_t at) {
    const std::uint32_t w = std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

Commands walk(const std::vector<u8>& bytes) {
    Commands c;
    aurora::gx::VertexFormat format;
    EXPECT_EQ(aurora::gx::readStream(bytes, format, c), "");
    return c;
}

// The quad as the kit reads it, whichever stream made it: four vertices of float x, y, z and
// an RGBA8 colour, at the corners of the middle of the screen, in green.
void expectGreenQuad(const Commands& c) {
    ASSERT_EQ(c.draws.size(), 1u);
    const auto& d = c.draws[0];
    EXPECT_EQ(d.primitive, 0);   // quads (opcode 0x80)
    EXPECT_EQ(d.vat, 0);
    ASSERT_EQ(d.count, 4);
    ASSERT_EQ(d.vertices.size(), 64u);
    const float corners[4][2] = {{160, 120}, {480, 120}, {480, 360}, {160, 360}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(floatAt(d.vertices, 16 * i), corners[i][0]);
        EXPECT_EQ(floatAt(d.vertices, 16 * i + 4), corners[i][1]);
        EXPECT_EQ(floatAt(d.vertices, 16 * i + 8), -0.5f);
        EXPECT_EQ(std::vector<std::uint8_t>(d.vertices.begin() + 16 * i + 12, d.vertices.begin() + 16 * i + 16),
                  (std::vector<std::uint8_t>{0, 255, 0, 255}));
    }
}

TEST(Dumps, TestQuadStreams) {
    expectGreenQuad(walk(testQuadBytes("")));
    expectGreenQuad(walk(apiQuadBytes()));
    // Each state letter adds its write; an unknown letter adds none.
    EXPECT_EQ(testQuadBytes("zbpc").size(), testQuadBytes("").size() + 3 * 5 + 6);
    EXPECT_EQ(testQuadBytes("q"), testQuadBytes(""));
    const Commands zb = walk(testQuadBytes("zb"));
    EXPECT_NE(std::find(zb.bps.begin(), zb.bps.end(), 0x40000007u), zb.bps.end());
    EXPECT_NE(std::find(zb.bps.begin(), zb.bps.end(), 0x410004ADu), zb.bps.end());

    // The capture: source rectangle, destination size and RGBA8 format, the buffer, then a
    // copy to a texture without clear.
    static u8 buffer[16];
    const Commands cap = walk(efbCaptureBytes(buffer));
    ASSERT_EQ(cap.extensions.size(), 3u);
    EXPECT_EQ(cap.extensions[0].first, 0x35);
    EXPECT_EQ(cap.extensions[0].second, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x80, 0, 0, 1, 0xE0}));
    EXPECT_EQ(cap.extensions[1].first, 0x36);
    EXPECT_EQ(cap.extensions[1].second[11], 6);
    EXPECT_EQ(cap.extensions[2].first, 0x37);
    u64 host = 0;
    for (std::uint8_t b : cap.extensions[2].second) host = host << 8 | b;
    EXPECT_EQ(host, reinterpret_cast<std::uintptr_t>(buffer));
    EXPECT_EQ(cap.bps, (std::vector<std::uint32_t>{0x52000000}));

    // api: clear colour (A 255, R 0; G 200, B 0), depth, and a display copy with clear.
    EXPECT_EQ(walk(apiClearBytes()).bps,
              (std::vector<std::uint32_t>{0x4F00FF00, 0x5000C800, 0x51FFFFFF, 0x49000000, 0x4A077E7F, 0x52004800}));
    EXPECT_EQ(parseIsolate("apiquad"), Isolate::ApiQuad);
    EXPECT_EQ(parseIsolate("quads"), Isolate::None);
    EXPECT_EQ(parseIsolate(nullptr), Isolate::None);
}

TEST(Dumps, PictureFile) {
    const aurora::FramePixels p{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(pictureDumpBytes(p), (std::vector<u8>{'R', 'G', 'B', 'A', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Every 30th frame is dumped with the quad, at most two pictures; the first read-back gives
// nothing (a GPU that did not finish in time), which writes no file and frees the request.
TEST(Dumps, QuadFramesLimitAndFailedReadBack) {
    const fs::path dir = fs::temp_directory_path() / ("zprx-dumps-" + std::to_string(platform::currentProcessId()));
    fs::create_directories(dir);
    platform::setEnv("ZPR_DUMP_DIR", dir.c_str());
    platform::setEnv("ZPR_DUMP_EVERY", "30");
    platform::setEnv("ZPR_DUMP_MAX", "2");
    platform::setEnv("ZPR_DUMP_QUAD", "1");
    std::vector<std::vector<u8>> written;
    int readBacks = 0;
    FrameDumps dumps({[&](const std::vector<u8>& b) { written.push_back(b); },
                      [&]() -> aurora::FramePixels {
                          if (readBacks++ == 0) return {};
                          return {1, 1, {0, 255, 0, 255}};
                      }});
    for (const char* name : {"ZPR_DUMP_DIR", "ZPR_DUMP_EVERY", "ZPR_DUMP_MAX", "ZPR_DUMP_QUAD"}) platform::unsetEnv(name);

    testing::internal::CaptureStdout();
    std::vector<u64> cleared;
    for (u64 seen = 1; seen <= 150; ++seen) {
        std::vector<u8> bytes = {0x61, 0x4F, 0, 0xFF, 0x20};
        dumps.beforeWrite(bytes, true, seen);
        if (bytes.empty()) cleared.push_back(seen);
        dumps.afterWrite(bytes, seen);
        dumps.afterEndFrame();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cleared, (std::vector<u64>{30, 60, 90, 120, 150}));
    EXPECT_EQ(written.size(), 5u);   // the quad and its capture on every dumped frame
    EXPECT_EQ(written[0].size(), testQuadBytes("").size() + efbCaptureBytes(nullptr).size());
    EXPECT_EQ(readBacks, 2);
    EXPECT_EQ(out, "[frontend] " + (dir / "frame_00030.rgba").string() + ": no picture (the read-back failed or took longer than " +
                   std::to_string(aurora::kReadBackWaitMs) + " ms)\n"
                   "[frontend] 2 frames dumped: no more this run (ZPR_DUMP_MAX)\n");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    ASSERT_EQ(files, (std::vector<std::string>{"frame_00060.rgba"}));
    std::ifstream in(dir / files[0], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.size(), 16u + 4);
    fs::remove_all(dir);
}

}  // namespace
