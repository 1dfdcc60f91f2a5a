// A headless run of a program that reads the pads every frame: ZPR_PRESS's buttons reach its
// PADRead for 8 frames each, ZPR_GXDUMP writes the frames' command bytes, and the picture
// dumps read back what the kit drew: the test quad, and ZPR_ISOLATE's replacements.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/picture_dump.h"
#include "common/run_command.h"
#include "common/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder() {
        fs::copy_file(ZPRX_BIN, dir / "zprx");
        fs::copy_file(PAD_MODULE, dir / "zprx_game.so");
        fs::copy_file(PAD_DOL, dir / "pad.dol");
        fs::create_directory(dir / "build");   // the test quad's byte files
        fs::create_directory(dir / "dumps");
    }
    std::string run(const std::string& env, const std::string& args) const {
        std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' " + env +
                          " timeout 60 ./zprx --mute --headless --dol pad.dol " + args + " >out.txt 2>&1";
        EXPECT_EQ(zprxtest::runCommand(cmd), 0) << cmd;
        std::ifstream in(dir / "out.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    zprxtest::TemporaryFolder folder{"zprx-scripted"};
    fs::path dir = folder.path();
};

TEST(ScriptedRun, PressesReachPadRead) {
    Folder f;
    const std::string out = f.run("ZPR_PRESS=120:A,300:START", "--frames 330");
    // Each press shows as a change to its button and, 8 frames later, back to none.
    std::regex change(R"(pad frame ([0-9]+) buttons ([0-9a-f]{4}))");
    std::vector<std::pair<int, std::string>> changes;
    for (std::sregex_iterator it(out.begin(), out.end(), change), end; it != end; ++it)
        changes.emplace_back(std::stoi((*it)[1]), (*it)[2]);
    ASSERT_EQ(changes.size(), 4u) << out;
    EXPECT_EQ(changes[0].second, "0100");
    EXPECT_EQ(changes[1].second, "0000");
    EXPECT_EQ(changes[2].second, "1000");
    EXPECT_EQ(changes[3].second, "0000");
    // A press counts the game's frames: the pad read of the game's frame N sees the presses of
    // frame N - 1 (the frames it has ended), however late the frontend takes the frames.
    EXPECT_EQ(changes[0].first, 121) << out;
    EXPECT_EQ(changes[1].first, 129) << out;
    EXPECT_EQ(changes[2].first, 301) << out;
    EXPECT_EQ(changes[3].first, 309) << out;
}

TEST(ScriptedRun, CommandDumpsEveryNthFrame) {
    Folder f;
    f.run("ZPR_DUMP_DIR=dumps ZPR_GXDUMP=1 ZPR_DUMP_EVERY=30", "--frames 100");
    // Frames 30, 60 and 90; a pass that takes two frames at once dumps neither of them.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(f.dir / "dumps")) {
        const std::string name = e.path().filename().string();
        unsigned frame = 0;
        if (e.path().extension() == ".rgba") continue;   // the pictures beside them
        ASSERT_EQ(std::sscanf(name.c_str(), "frame_%05u.gx", &frame), 1) << name;
        EXPECT_EQ(frame % 30, 0u) << name;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // The frame's one command: BP 0x4F with the clear colour.
        const std::vector<char> want = {0x61, 0x4F, 0x00, char(0xFF), 0x20};
        EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), want.begin(), want.end()) != bytes.end()) << name;
        ++files;
    }
    EXPECT_GE(files, 1u);
    EXPECT_LE(files, 3u);
}

// Every picture in dumps/: at least one, each of a frame that is a multiple of `every`. (A
// pass that takes several frames dumps only when its last is such a frame, so a busy machine
// skips some: the runs give each picture eight chances.)
std::vector<Picture> pictures(const Folder& f, unsigned every = 30) {
    std::vector<Picture> out;
    for (const auto& e : fs::directory_iterator(f.dir / "dumps")) {
        unsigned frame = 0;
        EXPECT_EQ(std::sscanf(e.path().filename().c_str(), "frame_%05u.rgba", &frame), 1) << e.path();
        EXPECT_EQ(frame % every, 0u) << e.path();
        out.emplace_back(e.path());
        EXPECT_TRUE(out.back().valid()) << e.path();
    }
    EXPECT_GE(out.size(), 1u);
    return out;
}

using Rgb = std::array<int, 3>;
// The pictures are of the console's 4:3 screen: no EFB widened for a wide window.
const std::string kFourByThree = "--no-widescreen ";
constexpr Rgb kGreen = {0, 255, 0}, kBlack = {0, 0, 0};

// The quad covers (160, 120)-(480, 360); the program draws nothing else, so the rest is the
// EFB as it started, black.
void expectQuad(const Picture& p) {
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.bgra, 0u);
    EXPECT_EQ(p.width * 3, p.height * 4);
    for (auto [x, y] : {std::pair{162, 122}, {320, 240}, {477, 357}, {477, 122}, {162, 357}}) EXPECT_EQ(p.at(x, y), kGreen) << x << "," << y;
    for (auto [x, y] : {std::pair{157, 240}, {483, 240}, {320, 117}, {320, 363}, {5, 5}, {635, 475}}) EXPECT_EQ(p.at(x, y), kBlack) << x << "," << y;
}

TEST(PictureDumps, TestQuadEvery30Frames) {
    Folder f;
    f.run("ZPR_DUMP_DIR=dumps ZPR_DUMP_QUAD=1 ZPR_DUMP_EVERY=30", kFourByThree + "--frames 250");
    for (const Picture& p : pictures(f)) expectQuad(p);
    EXPECT_TRUE(fs::file_size(f.dir / "build" / "myquad.bin") > 0);
}

// apiquad draws the quad through the kit's own calls and keeps those bytes; apiraw presents
// the kept bytes; api clears to green.
TEST(PictureDumps, IsolatedKit) {
    Folder f;
    f.run("ZPR_DUMP_DIR=dumps ZPR_DUMP_EVERY=30 ZPR_ISOLATE=apiquad", kFourByThree + "--frames 250");
    for (const Picture& p : pictures(f)) expectQuad(p);
    ASSERT_TRUE(fs::exists(f.dir / "build" / "apiquad.bin"));
    fs::rename(f.dir / "build" / "apiquad.bin", f.dir / "quad.bin");

    fs::remove_all(f.dir / "dumps");
    fs::create_directory(f.dir / "dumps");
    f.run("ZPR_DUMP_DIR=dumps ZPR_DUMP_EVERY=30 ZPR_ISOLATE=apiraw ZPR_RAW_FILE=quad.bin", kFourByThree + "--frames 250");
    for (const Picture& p : pictures(f)) expectQuad(p);

    fs::remove_all(f.dir / "dumps");
    fs::create_directory(f.dir / "dumps");
    // Every frame from the 20th asks for a picture (the clear shows from the second frame on).
    const std::string out = f.run("ZPR_DUMP_DIR=dumps ZPR_DUMP_FROM=20 ZPR_DUMP_EVERY=1 ZPR_DUMP_MAX=1 ZPR_ISOLATE=api",
                                  kFourByThree + "--frames 40");
    const std::vector<Picture> one = pictures(f, 1);
    ASSERT_EQ(one.size(), 1u) << out;
    for (auto [x, y] : {std::pair{0, 0}, {320, 240}, {639, 479}}) EXPECT_EQ(one[0].at(x, y), (Rgb{0, 200, 0}));
    EXPECT_NE(out.find("[frontend] 1 frames dumped: no more this run (ZPR_DUMP_MAX)"), std::string::npos) << out;
}

}  // namespace
