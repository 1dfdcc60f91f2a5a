// Runs zprx on a recompiled program that draws small GX frames and ends each through
// VISetNextFrameBuffer, headless and in a window under Xvfb, and checks how the run goes
// and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/read_file.h"
#include "common/run_command.h"
#include "common/run_program.h"
#include "common/temp_folder.h"
#include "platform/platform.h"
#include "runtime/abi.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int code = -1;
    std::string out;
    double seconds = 0;
};

// The words of a text, split at blanks.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A fresh folder holding zprx, the module and the program, run from there as the launcher runs
// the game, with a home folder of its own, and in sanitized builds the leak check told about a
// library's buffer that lives until the process ends. A run that is not headless opens its
// window on an X server of its own where the test makes one (XVFB_RUN), else on the one the
// test runs under.
class ProgramFolder {
public:
    ProgramFolder() {
        fs::copy_file(ZPRX_BIN, dir_ / platform::kRuntimeProgram);
        fs::copy_file(GX_MODULE, dir_ / rt::kModuleFile);
        fs::copy_file(GX_DOL, dir_ / "gx.dol");
    }
    const fs::path& dir() const { return dir_; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name, std::ios::binary) << text; }

    // The arguments and the variables ("NAME=VALUE") each split at blanks.
    RunResult run(const std::string& args, const std::string& env = "") const {
        std::vector<std::string> argv;
#if defined(XVFB_RUN)
        if (args.find("--headless") == std::string::npos) argv = {XVFB_RUN, "-a", "-s", "-screen 0 1024x768x24"};
#endif
        argv.push_back((dir_ / platform::kRuntimeProgram).string());
        for (const std::string& a : words("--mute --dol gx.dol " + args)) argv.push_back(a);
        std::vector<std::string> vars = {"HOME=" + dir_.string(),
                                         std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + LSAN_SUPPRESSIONS};
        for (const std::string& v : words(env)) vars.push_back(v);
        auto start = std::chrono::steady_clock::now();
        RunResult r;
        r.code = zprxtest::runAsGame(argv, dir_.string(), (dir_ / "out.txt").string(), vars, 60);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.out = readTextLines(dir_ / "out.txt");
        return r;
    }

private:
    zprxtest::TemporaryFolder folder_{"zprx-frontend"};
    fs::path dir_ = folder_.path();
};

// The statistics line after the 30th frame: the game's frame rate and the kit's draw count.
// The frame's one draw is preceded by its widescreen-mode command.
// Null when the run took frame 30 together with others in one pass (a busy machine), which
// skips that report.
std::unique_ptr<std::smatch> statistics(const std::string& out) {
    auto m = std::make_unique<std::smatch>();
    static const std::regex line(
        R"(\[frontend\] 30 frames, ([0-9.]+) fps \(game submits ([0-9.]+)/s, VI [0-9.]+ Hz\), drawn [0-9.]+/s )"
        R"(\(ms each: build [0-9.]+, commands [0-9.]+, end [0-9.]+\); 183 bytes GX; Aurora: 2 draws \(1 merged\), 1 pipelines)");
    if (!std::regex_search(out, *m, line)) return nullptr;
    return m;
}

// The run ended after the pass that took frame 40 (a pass may take several); the game thread
// may still print a line while the process ends.
void expectEndAfter40(const std::string& out) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\[frontend\] exiting after ([0-9]+) frames\n)"))) << out;
    EXPECT_GE(std::stoi(m[1]), 40) << out;
    EXPECT_LE(std::stoi(m[1]), 45) << out;
}

TEST(FrontendRun, HeadlessRunEndsAfterTheFrameLimit) {
    ProgramFolder f;
    RunResult r;
    // Until a run shows the 30-frame report: a loaded machine's pass can take frames 30 and 31
    // at once, and the report is made only on the pass that reaches exactly 30.
    for (int attempt = 0; attempt < 6; ++attempt) {
        r = f.run("--headless --frames 40");
        ASSERT_EQ(r.code, 0) << r.out;
        if (statistics(r.out)) break;
    }
    EXPECT_NE(r.out.find("[frontend] Aurora up: backend 0, window 1280x720, framebuffer 1280x720\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[frontend] controllers ready; starting the game\n"), std::string::npos);
    EXPECT_NE(r.out.find("[frontend] display 0 Hz: in-between frames off\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[frontend] game frame 1: 151 bytes of GX commands\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("keyboard bindings rejected"), std::string::npos);
    auto stats = statistics(r.out);
    ASSERT_TRUE(stats) << r.out;
    double fps = std::stod((*stats)[1]);
    EXPECT_GT(fps, 10.0) << r.out;   // 60 a second, but the machine may be busy
    EXPECT_LT(fps, 70.0) << r.out;   // never faster than the program's own pace
    expectEndAfter40(r.out);
    EXPECT_GT(r.seconds, 38.0 / 60);   // paced by the program at 60 a second
    EXPECT_FALSE(fs::exists(f.dir() / "zprx.log"));
}

// ZPR_GX_TIMING: a report every 300 frames, and the threads' CPU after it (none here: this
// program starts no SDK threads, so no host thread registers as running guest code).
TEST(FrontendRun, GxTimingReportsEvery300Frames) {
    ProgramFolder f;
    RunResult r = f.run("--headless --frames 302", "ZPR_GX_TIMING=1");
    ASSERT_EQ(r.code, 0) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex(R"(\[gx\] last 300 frames: translating ([0-9.]+) ms/frame, handoff ([0-9.]+) ms/frame \(([0-9]+) fps\); )"
                   R"(game CPU ([0-9.]+) ms/frame, max ([0-9.]+), [0-9]+ over 14 ms\n\[profile\] thread CPU ms \(host id:ms\):( [0-9]+:[0-9]+)*\n)")))
        << r.out;
    EXPECT_GT(std::stoi(m[3]), 10) << m[0];   // paced by the program at 60 a second
    EXPECT_LT(std::stoi(m[3]), 70) << m[0];
    EXPECT_GE(std::stod(m[5]), std::stod(m[4])) << m[0];   // the slowest frame, at least the mean
    EXPECT_EQ(r.out.find("[gx] last 300", m.position(0) + 1), std::string::npos);   // once in 302 frames
}

TEST(FrontendRun, WindowSizeFromTheCommandLine) {
    ProgramFolder f;
    f.write("launcher.ini", "window=1024x600\n");
    struct Case {
        const char* args;
        const char* size;
    } cases[] = {
        {"", "window 1024x600"},
        {"--window 640x400", "window 640x400"},
        {"--window 0x0", "window 1280x720"},
        {"--window 0x0 --no-widescreen", "window 1280x960"},
        {"--window", "window 1024x600"},   // no size after it: ignored
    };
    for (const Case& c : cases) {
        RunResult r = f.run(std::string("--headless --frames 1 ") + c.args);
        EXPECT_EQ(r.code, 0) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.size), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(FrontendRun, DisplayRateAndOptionsDecideInBetweenFrames) {
    ProgramFolder f;
    struct Case {
        const char* env;
        const char* args;
        const char* line;
    } cases[] = {
        {"AURORA_REFRESH_RATE=144", "--headless", "display 144 Hz: in-between frames off"},
        {"AURORA_REFRESH_RATE=144", "--headless --interp", "display 144 Hz: in-between frames on"},
        {"AURORA_REFRESH_RATE=60 ZPR_INTERP=1", "--headless --no-interp", "display 60 Hz: in-between frames on"},
        {"AURORA_REFRESH_RATE=144 ZPR_INTERP_TEST=0.5", "--headless --interp", "display 144 Hz: in-between frames test"},
        {"AURORA_REFRESH_RATE=144", "", "display 144 Hz: in-between frames on"},
        {"AURORA_REFRESH_RATE=65", "", "display 65 Hz: in-between frames off"},
    };
    for (const Case& c : cases) {
        RunResult r = f.run(std::string("--frames 3 ") + c.args, c.env);
        EXPECT_EQ(r.code, 0) << c.env << " " << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.env << " " << c.args << "\n" << r.out;
    }
}

TEST(FrontendRun, WindowUnderXvfbOpensAtTheSavedSizeAndEnds) {
    ProgramFolder f;
    f.write("launcher.ini", "disc=game.iso\nwindow=800x600\nwidescreen=0\n");
    f.write("settings.ini", "showfps=1\n");
    RunResult r = f.run("--frames 40");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[frontend] Aurora up: backend 1, window 800x600, framebuffer 800x600\n"), std::string::npos)
        << r.out;
    expectEndAfter40(r.out);
    std::string log = readFileText(f.dir() / "zprx.log");   // flushed before the process ended
    EXPECT_NE(log.find("[frontend] exiting after 4"), std::string::npos) << log;
    // Start-up saves nothing: the files stay as the launcher and the player left them.
    EXPECT_EQ(readFileText(f.dir() / "launcher.ini"), "disc=game.iso\nwindow=800x600\nwidescreen=0\n");
}

#if defined(XVFB_RUN)
// The tests that look at the X server's screen and send it keys, with the X tools of the host.

// The runs' environment, as ProgramFolder's.
std::string environment(const fs::path& home) {
    return "HOME='" + home.string() + "' LSAN_OPTIONS=print_suppressions=0:suppressions='" + LSAN_SUPPRESSIONS + "' ";
}

// The output of an ImageMagick command on the screenshot.
std::string magick(const fs::path& dir, const std::string& args) {
    std::string cmd = "cd '" + dir.string() + "' && convert shot.png " + args + " info: > magick.txt";
    EXPECT_EQ(zprxtest::runCommand(cmd), 0) << cmd;
    return readFileText(dir / "magick.txt");
}

TEST(FrontendRun, TheWindowShowsTheClearColourAndTheFrameCounter) {
    ProgramFolder f;
    f.write("launcher.ini", "window=800x600\nwidescreen=0\n");
    f.write("settings.ini", "showfps=1\nfpscorner=1\n");
    fs::copy_file(SCREENSHOT_SCRIPT, f.dir() / "screenshot.sh");
    std::string cmd = "cd '" + f.dir().string() + "' && " + environment(f.dir()) +
                      "timeout 60 " + XVFB_RUN + " -a -s '-screen 0 1024x768x24' ./screenshot.sh --mute --dol gx.dol --frames 90";
    ASSERT_EQ(zprxtest::runCommand(cmd), 0) << readFileText(f.dir() / "out.txt");
    // The 800 by 600 window sits in the middle of the 1024 by 768 screen, cleared to the
    // program's colour (0x20, 0x60, 0x80) with the counter in yellow at its top right.
    EXPECT_EQ(magick(f.dir(), "-format '%[pixel:p{512,400}]'"), "srgb(32,96,128)");
    EXPECT_EQ(magick(f.dir(), "-format '%[pixel:p{50,50}]'"), "srgb(0,0,0)");
    const std::string yellow = "-fuzz 10% -fill white -opaque 'rgb(255,210,40)' -fill black +opaque white -format '%[fx:mean]'";
    // The counter's few yellow pixels (its anti-aliased edges fall outside the fuzz).
    EXPECT_GT(std::stod(magick(f.dir(), "-crop 150x50+762+84 +repage " + yellow)), 0.002);
    EXPECT_EQ(std::stod(magick(f.dir(), "-crop 150x50+112+84 +repage " + yellow)), 0.0);   // not at the top left
}

TEST(FrontendRun, F11SwitchesToFullScreenAndSavesItAndATerminationEndsTheRun) {
    ProgramFolder f;
    f.write("launcher.ini", "disc=game.iso\nwindow=800x600\nwidescreen=0\n");
    fs::copy_file(F11_SCRIPT, f.dir() / "f11.sh");
    std::string cmd = "cd '" + f.dir().string() + "' && " + environment(f.dir()) +
                      "timeout 60 " + XVFB_RUN + " -a -s '-screen 0 1024x768x24' ./f11.sh --mute --dol gx.dol";
    const int code = zprxtest::runCommand(cmd);
    std::string out = readFileText(f.dir() / "out.txt");
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[frontend\] exiting after [0-9]+ frames\n)"))) << out;
    EXPECT_EQ(readFileText(f.dir() / "launcher.ini"),
              "disc=game.iso\nwindow=800x600\nwidescreen=0\nfullscreen=1\nframerate=auto\nvolume=100\n");
    EXPECT_NE(readFileText(f.dir() / "settings.ini").find("vsync=1\n"), std::string::npos);
}
#endif

}  // namespace
