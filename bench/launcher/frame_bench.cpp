// The launcher's frame and start-up work on a fixture disc with pictures of the game's sizes:
// loadDisc with its glyph atlas, the 13 label images shaded together, and the frame of the
// Main, Setup, Settings and Co-op screens (medians of many frames). Linked twice: with the real
// window layer (SDL's software renderer under SDL_VIDEODRIVER=dummy, or OpenGL through Mesa
// under an X server) and with draw_calls.cpp, which drops every draw call, so the launcher's
// own time per frame shows alone.
//   bench_launcher_frame [FRAMES]     bench_launcher_cpu [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/disc_files.h"
#include "launcher/app/app.h"
#include "launcher/app/labels.h"
#include "mkprs/prs_encoder.h"
#include "runtime/assets/game_font.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An RGBA8 GVR chunk of a gradient, in the game's texel blocks.
Bytes rgbaChunk(int width, int height) {
    Bytes c = {'G', 'V', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, 6, std::uint8_t(width >> 8), std::uint8_t(width),
               std::uint8_t(height >> 8), std::uint8_t(height)};
    const std::size_t texels = std::size_t(width) * height;
    const std::uint32_t length = std::uint32_t(8 + texels * 4);
    for (int i = 0; i < 4; ++i) c[4 + i] = std::uint8_t(length >> (8 * i));
    for (std::size_t i = 0; i < texels * 4; ++i) c.push_back(std::uint8_t(i * 7));
    return c;
}

Bytes archive(const std::vector<std::pair<int, int>>& sizes) {
    Bytes a = {'G', 'V', 'M', 'H', 0, 0, 0, 0};
    for (const auto& [w, h] : sizes) {
        const Bytes c = rgbaChunk(w, h);
        a.insert(a.end(), c.begin(), c.end());
    }
    return fixture::prsCompress(a);
}

// The title archive's twelve pictures in the sizes of the background's tiles, a 512-unit logo
// and mote sprites; the seven menu pictures; a font inked all over.
void writeDisc(const fs::path& path) {
    fixture::DiscContent content;
    content.id = "GZRE4Q";
    testdisc::addFile(content, "alphaTitle_e.prs",
                      archive({{64, 64}, {64, 64}, {512, 512}, {512, 512}, {128, 256}, {128, 256}, {512, 512},
                               {128, 256}, {128, 256}, {64, 64}, {64, 64}, {64, 64}}));
    testdisc::addFile(content, "newMenu_e.prs", archive({{32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {256, 128}}));
    Bytes font(rt::kGameFontMinSize);
    for (std::size_t i = 0; i < font.size(); ++i) font[i] = std::uint8_t(i * 37 % 251);
    testdisc::addFile(content, rt::kGameFontFile, font);
    testdisc::writeImage(path, testdisc::imageOf(content));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct FrameTimes {
    double wall = 0, cpu = 0;
};

// The median time of a frame of the screen, after a second of frames to settle: on the wall
// clock, which includes the wait of the vertical sync (60 Hz, simulated by SDL's software
// renderer with a sleep), and in processor time, the frame's own cost.
FrameTimes frameTime(launcher::App& app, launcher::Screen screen, int frames) {
    if (screen == launcher::Screen::Coop) app.loadCoop();
    else app.goTo(screen, 0);
    for (int i = 0; i < 60; ++i) app.frame(1.0f / 60);
    std::vector<double> wall, cpu;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        app.frame(1.0f / 60);
        platform::presentWindow(app.window);
        cpu.push_back(1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        wall.push_back(msSince(start));
    }
    return {median(wall), median(cpu)};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    testdisc::TempFolder folder;
    writeDisc(folder / "disc.iso");
    if (!platform::initWindowSystem()) return 1;
    int code = 0;
    {
        launcher::App app;
        app.programFolder = folder.path();
        app.gameFolder = folder.path();
        app.window = platform::createWindow(launcher::kWindowTitle, 1280, 720, true, launcher::kLogicalWidth,
                                            launcher::kLogicalHeight);
        if (!app.window) return 1;
        app.makeBubbles();
        app.motes = launcher::makeMotes();
        app.settings.disc = (folder / "disc.iso").string();
        std::vector<double> loads;
        for (int i = 0; i < 9; ++i) {
            const auto start = Clock::now();
            app.loadDisc();
            loads.push_back(msSince(start));
        }
        std::printf("loadDisc with its atlas: %.1f ms (median of 9)\n", median(loads));
        if (!app.discUsable()) {
            std::fprintf(stderr, "the fixture disc is not usable\n");
            code = 1;
        }
        std::vector<double> shading;
        for (int i = 0; i < 9; ++i) {
            const auto start = Clock::now();
            for (const launcher::LabelData& label : launcher::kLabelTable) launcher::labelImage(label.name);
            shading.push_back(msSince(start));
        }
        std::printf("the 13 labels shaded together: %.1f ms (median of 9)\n", median(shading));
        app.startBuild();   // no build tools are asked for: the Setup screen of a build that stopped
        app.setup.wait();
        app.goTo(launcher::Screen::Main, 0);
        const std::pair<launcher::Screen, const char*> screens[] = {{launcher::Screen::Main, "Main"},
                                                                    {launcher::Screen::Setup, "Setup"},
                                                                    {launcher::Screen::Settings, "Settings"},
                                                                    {launcher::Screen::Coop, "Co-op"}};
        for (const auto& [screen, name] : screens) {
            const FrameTimes t = frameTime(app, screen, frames);
            std::printf("frame of %s: %.3f ms of processor time, %.3f ms on the clock (medians of %d)\n", name, t.cpu,
                        t.wall, frames);
        }
        platform::destroyWindow(app.window);
    }
    platform::quitWindowSystem();
    return code;
}
