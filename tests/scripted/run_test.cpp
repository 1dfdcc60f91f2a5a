// A headless run of a program that reads the pads every frame: ZPR_PRESS's buttons reach its
// PADRead for 8 frames each, and ZPR_GXDUMP writes the frames' command bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "zprx-scripted-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        fs::copy_file(ZPRX_BIN, dir / "zprx");
        fs::copy_file(PAD_MODULE, dir / "zprx_game.so");
        fs::copy_file(PAD_DOL, dir / "pad.dol");
    }
    ~Folder() { fs::remove_all(dir); }
    std::string run(const std::string& env, const std::string& args) const {
        std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' " + env +
                          " timeout 60 ./zprx --mute --headless --dol pad.dol " + args + " >out.txt 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        std::ifstream in(dir / "out.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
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
    // Each press lasts 8 of the frontend's frames and they start 180 apart; the game reads the
    // pads at its own pace, so on a loaded machine its frames drift a little from those.
    EXPECT_NEAR(changes[1].first - changes[0].first, 8, 3) << out;
    EXPECT_NEAR(changes[3].first - changes[2].first, 8, 3) << out;
    EXPECT_NEAR(changes[2].first - changes[0].first, 180, 12) << out;
}

TEST(ScriptedRun, CommandDumpsEveryNthFrame) {
    Folder f;
    fs::create_directory(f.dir / "dumps");
    f.run("ZPR_DUMP_DIR=dumps ZPR_GXDUMP=1 ZPR_DUMP_EVERY=30", "--frames 100");
    // Frames 30, 60 and 90; a pass that takes two frames at once dumps neither of them.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(f.dir / "dumps")) {
        const std::string name = e.path().filename().string();
        unsigned frame = 0;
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

}  // namespace
