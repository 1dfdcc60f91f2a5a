// In-between pictures end to end: zprx runs a recompiled program that moves a textured quad
// 60 frames a second, headless on a display reported as 144 Hz with in-between frames on,
// while the kit records every picture it is given (AURORA_TEST_RECORD). Each recorded picture
// is drawn again by the kit's renderer and read back: its background colour names the game
// frame due, and its quad must lie between where that frame and the one before put it, some
// pictures strictly between; at a cut to another scene the due frame is shown as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/picture_dump.h"
#include "common/read_file.h"
#include "common/run_command.h"
#include "common/temp_folder.h"
#include "kit/gl/context.h"
#include "kit/gl/renderer.h"
#include "kit/gx_stream.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSceneFrames = 20;   // as the program has it: a cut every 20 frames
constexpr int kFrames = 100;       // the run's frame limit
constexpr double kSlack = 1.5;   // pixels, for the rasteriser's edges

// A screen rectangle in pixels: left and top edges, right and bottom just past the last pixel.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Where the program's on-screen quad lies in a frame: its corners (+-1, +-1) tilted by 10
// degrees about x, moved, and projected as its perspective and viewport do.
Box quadAt(int frame) {
    const bool second = frame / kSceneFrames % 2;
    const double x = -5.0 + 0.15 * (frame % kSceneFrames), y = second ? 2.5 : 0.0, z = -10.0;
    const double c = std::cos(10 * M_PI / 180), s = std::sin(10 * M_PI / 180);
    Box b{1e9, 1e9, -1e9, -1e9};
    for (double u : {-1.0, 1.0})
        for (double v : {-1.0, 1.0}) {
            const double ex = x + u, ey = y + c * v, ez = z + s * v;
            const double sx = 320 + 320 * ex / -ez, sy = 240 - 320 * ey / -ez;
            b.left = std::min(b.left, sx), b.right = std::max(b.right, sx);
            b.top = std::min(b.top, sy), b.bottom = std::max(b.bottom, sy);
        }
    return b;
}

// The kit's record: per write, u32 size and the bytes, then u32 array count and the arrays
// (little-endian). The arrays are not needed here: the program's vertices are direct.
std::vector<Bytes> readRecord(const fs::path& p) {
    const std::string s = readFileText(p);
    std::vector<Bytes> writes;
    size_t at = 0;
    auto u32 = [&](std::uint32_t& v) {
        if (at + 4 > s.size()) return false;
        v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
        at += 4;
        return true;
    };
    std::uint32_t size, arrays, arraySize;
    while (u32(size) && at + size <= s.size()) {
        writes.emplace_back(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + size));
        at += size;
        if (!u32(arrays)) break;
        for (std::uint32_t i = 0; i < arrays && u32(arraySize); ++i) at += arraySize;
    }
    return writes;
}

// Hands a recorded stream to the renderer with its texture loads pointed at this process's
// copy of the program's texture (the record holds the runtime's host addresses).
class Replay final : public aurora::gx::StreamSink {
public:
    Replay(aurora::gl::Renderer& r, const Bytes& texels) : r_(r), texels_(texels) {}
    void cp(std::uint8_t reg, std::uint32_t value) override { r_.cp(reg, value); }
    void bp(std::uint32_t value) override { r_.bp(value); }
    void xf(std::uint16_t address, std::span<const std::uint8_t> words) override { r_.xf(address, words); }
    void indexedLoad(std::uint8_t opcode, std::uint32_t value) override { r_.indexedLoad(opcode, value); }
    void draw(std::uint8_t primitive, std::uint8_t vat, std::uint16_t count, std::span<const std::uint8_t> v) override {
        r_.draw(primitive, vat, count, v);
    }
    void callList(std::uint32_t address, std::uint32_t size) override { r_.callList(address, size); }
    void extension(std::uint16_t op, std::span<const std::uint8_t> payload) override {
        if (op != 0x30) return r_.extension(op, payload);
        Bytes p(payload.begin(), payload.end());
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(texels_.data()));
        for (int i = 0; i < 8; ++i) p[1 + i] = static_cast<std::uint8_t>(address >> (56 - 8 * i));
        r_.extension(op, p);
    }

private:
    aurora::gl::Renderer& r_;
    const Bytes& texels_;
};

// What a picture shows: the frame its background names (-1 when it names none) and the
// box of its red quad (none found: empty).
struct Seen {
    int frame = -1;
    bool quad = false;
    Box box;
};

Seen look(const aurora::gl::Pixels& p) {
    Seen s;
    if (p.width != 640 || p.height != 480) return s;
    auto px = [&](int x, int y) { return &p.rgba[(static_cast<size_t>(y) * p.width + static_cast<size_t>(x)) * 4]; };
    const std::uint8_t* corner = px(4, 4);
    if (std::abs(corner[0] - 0x10) <= 2 && std::abs(corner[2] - 0x40) <= 2) s.frame = corner[1];
    int left = 640, right = -1, top = 480, bottom = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* q = px(x, y);
            if (q[0] < 200 || q[1] > 60 || q[2] > 60) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    s.quad = right >= 0;
    s.box = {double(left), double(top), double(right + 1), double(bottom + 1)};
    return s;
}

bool within(double v, double a, double b) { return v >= std::min(a, b) - kSlack && v <= std::max(a, b) + kSlack; }
bool near(double v, double a) { return std::fabs(v - a) <= kSlack; }
bool isCut(int frame) { return frame > 0 && frame % kSceneFrames == 0; }

// The pictures that show the quad apart from both frames around them: in-between pictures.
int inBetweenCount(const std::vector<Seen>& seen) {
    int between = 0;
    for (const Seen& s : seen) {
        if (s.frame <= 0 || s.frame >= kFrames || !s.quad || isCut(s.frame)) continue;
        const Box was = quadAt(s.frame - 1), now = quadAt(s.frame);
        between += !near(s.box.left, was.left) && !near(s.box.left, now.left);
    }
    return between;
}

// A new folder with the runtime, the moving-quad program and its module.
struct ProgramFolder : zprxtest::TemporaryFolder {
    ProgramFolder() : TemporaryFolder("zprx-interp") {
        fs::copy_file(ZPRX_BIN, path() / "zprx");
        fs::copy_file(QUAD_MODULE, path() / "zprx_game.so");
        fs::copy_file(QUAD_DOL, path() / "quad.dol");
    }
};

// One run: what each picture the kit was given shows, drawn again and read back.
std::vector<Seen> run() {
    std::vector<Seen> seen;
    const ProgramFolder folder;
    const fs::path& dir = folder.path();
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' LSAN_OPTIONS=print_suppressions=0:suppressions='" LSAN_SUPPRESSIONS
                            "' AURORA_REFRESH_RATE=144 AURORA_TEST_RECORD=record.bin timeout 60 ./zprx --mute --headless "
                            "--interp --dol quad.dol --frames " +
                            std::to_string(kFrames) + " >out.txt 2>&1";
    const int status = zprxtest::runCommand(cmd);
    const std::string out = readFileText(dir / "out.txt");
    const std::vector<Bytes> pictures = readRecord(dir / "record.bin");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[frontend] display 144 Hz: in-between frames on\n"), std::string::npos) << out;

    aurora::gl::HeadlessContext context;
    EXPECT_TRUE(context.create()) << context.error();
    std::vector<std::string> log;
    aurora::gl::Renderer renderer([&](const std::string& line) { log.push_back(line); });
    if (!renderer.ok()) {
        ADD_FAILURE() << "no renderer";
        return seen;
    }
    Bytes texels;   // the program's texture: RGB565 red, big-endian
    for (int i = 0; i < 32 * 32; ++i) texels.insert(texels.end(), {0xF8, 0x00});
    Replay replay(renderer, texels);
    for (const Bytes& bytes : pictures) {
        renderer.beginFrame();
        aurora::gx::VertexFormat format;
        EXPECT_EQ(aurora::gx::readStream(bytes, format, replay), "");
        renderer.endFrame();
        seen.push_back(look(renderer.readPicture()));
    }
    return seen;
}

TEST(InterpRun, InBetweenPicturesPlaceTheQuadBetweenTwoFramesAndACutIsShownAsItIs) {
    // How many pictures a run shows depends on the machine's load: a loaded machine may show
    // no picture of a cut frame, or few in-between pictures, in a run. Then run again.
    std::vector<Seen> seen;
    for (int attempt = 0; attempt < 4; ++attempt) {
        seen = run();
        if (std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return isCut(s.frame); }) &&
            inBetweenCount(seen) >= 10)
            break;
    }
    ASSERT_FALSE(seen.empty());
    int checked = 0, atCut = 0;
    const Box first = quadAt(0), second = quadAt(kSceneFrames);
    for (const Seen& s : seen) {
        ASSERT_GE(s.frame, 0) << "picture " << checked;
        ASSERT_TRUE(s.quad) << "frame " << s.frame;
        ASSERT_LT(s.frame, kFrames);
        ++checked;
        const Box now = quadAt(s.frame);
        // The quad keeps its size: no picture shows two of it or a stretched one.
        EXPECT_NEAR(s.box.right - s.box.left, now.right - now.left, 2 * kSlack) << "frame " << s.frame;
        EXPECT_NEAR(s.box.bottom - s.box.top, now.bottom - now.top, 2 * kSlack) << "frame " << s.frame;
        // Nothing lies between the two scenes.
        EXPECT_FALSE(s.box.top > second.top + kSlack && s.box.top < first.top - kSlack) << "frame " << s.frame;
        if (isCut(s.frame)) {
            ++atCut;
            EXPECT_TRUE(near(s.box.left, now.left) && near(s.box.top, now.top))
                << "the cut frame blended: quad at " << s.box.left << "," << s.box.top << ", frame at " << now.left
                << "," << now.top;
            continue;
        }
        if (s.frame == 0) continue;   // no frame before it
        const Box was = quadAt(s.frame - 1);
        EXPECT_TRUE(within(s.box.left, was.left, now.left) && within(s.box.top, was.top, now.top))
            << "frame " << s.frame << ": quad at " << s.box.left << "," << s.box.top << ", frames at " << was.left << ","
            << was.top << " and " << now.left << "," << now.top;
    }
    EXPECT_GE(inBetweenCount(seen), 10) << "of " << checked << " pictures";
    EXPECT_GE(atCut, 1);
}

// A picture dump as the renderer's pixels of the game's 640 x 480 screen (empty when the file
// is not a whole dump).
aurora::gl::Pixels readDump(const fs::path& p) {
    const Picture picture(p);
    aurora::gl::Pixels out;
    if (!picture.valid()) return out;
    out.width = 640, out.height = 480;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::array<int, 3> rgb = picture.at(x, y);
            out.rgba.insert(out.rgba.end(), {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                             static_cast<std::uint8_t>(rgb[2]), 255});
        }
    return out;
}

// Runs the moving-quad program in the in-between test mode and checks each dumped frame's three
// pictures; counts the frames checked and those whose pictures at fractions 0 and 1 differ.
struct FractionDumps {
    int checked = 0, moved = 0;
};

FractionDumps runTestMode() {
    const ProgramFolder folder;
    const fs::path& dir = folder.path();
    fs::create_directory(dir / "dumps");
    // Frames 5, 15, ..., 55 are dumped: none of them is a cut.
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' LSAN_OPTIONS=print_suppressions=0:suppressions='" LSAN_SUPPRESSIONS
                            "' ZPR_INTERP_TEST=0.5 ZPR_DUMP_DIR=dumps ZPR_DUMP_FROM=5 ZPR_DUMP_EVERY=10 timeout 60 "
                            "./zprx --mute --headless --no-widescreen --dol quad.dol --frames 60 >out.txt 2>&1";
    const int status = zprxtest::runCommand(cmd);
    const std::string out = readFileText(dir / "out.txt");
    EXPECT_EQ(status, 0) << out;
    FractionDumps result;
    for (const char* frame : {"00005", "00015", "00025", "00035", "00045", "00055"}) {
        const fs::path base = dir / "dumps" / (std::string("frame_") + frame);
        const aurora::gl::Pixels pictures[3] = {readDump(base.string() + "_t00.rgba"),
                                                readDump(base.string() + "_t05.rgba"),
                                                readDump(base.string() + "_t10.rgba")};
        if (std::any_of(std::begin(pictures), std::end(pictures), [](const auto& p) { return p.rgba.empty(); }))
            continue;
        const Seen at0 = look(pictures[0]), half = look(pictures[1]), at1 = look(pictures[2]);
        if (at1.frame <= 0 || isCut(at1.frame)) continue;   // the history had no frame before it
        SCOPED_TRACE(frame);
        EXPECT_TRUE(at0.quad && half.quad && at1.quad);
        if (!(at0.quad && half.quad && at1.quad)) continue;
        // Fraction 1 is the frame itself; 0 and 0.5 go back by one and half a frame period as
        // the frontend estimates it from the game's submit times, so on a loaded machine they
        // may land further back or nearer: the pictures keep the order of the fractions. The
        // quad moves right.
        const Box now = quadAt(at1.frame);
        EXPECT_TRUE(near(at1.box.left, now.left) && near(at1.box.top, now.top)) << at1.box.left << "," << at1.box.top;
        EXPECT_LE(at0.box.left, half.box.left + kSlack);
        EXPECT_LE(half.box.left, at1.box.left + kSlack);
        result.moved += at0.box.left < at1.box.left - kSlack;
        ++result.checked;
    }
    return result;
}

TEST(InterpRun, TheTestModeDumpsAFramesPicturesAtThreeFractions) {
    // A picture is missing when a loaded machine's read-back took too long: two of the six
    // frames are enough, and a run with fewer is tried again.
    FractionDumps dumps;
    for (int attempt = 0; attempt < 3 && dumps.checked < 2; ++attempt) dumps = runTestMode();
    EXPECT_GE(dumps.checked, 2);
    EXPECT_GE(dumps.moved, 1) << "no frame's pictures at fractions 0 and 1 differ";
}

}  // namespace
