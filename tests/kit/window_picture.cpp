// Shows a test picture in a 640 x 480 window through the kit until the file "done" exists
// (at most the seconds given), then writes the kit's read-back of it as a PAM file
// (kit_picture.pam), so a screenshot of the window under Xvfb can be compared with it.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gx_scene.h"
#include "kit/kit.h"
#include "platform/platform.h"

using namespace render_test;

namespace {

double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2;
    platform::setEnv("AURORA_HEADLESS", "0");
    aurora::AuroraConfig config;
    config.appName = "Kit picture";
    config.windowWidth = 640, config.windowHeight = 480;
    aurora::initialize(config);
    // The coloured triangle of the tests over a textured quad.
    std::vector<std::uint8_t> texels(2048);
    for (std::size_t i = 0; i < texels.size(); i += 2) texels[i] = std::uint8_t(0x80 | (i / 64) << 2), texels[i + 1] = std::uint8_t(i * 5);
    Encoder e = screenSetup({10, 20, 30, 255});
    draw(e, aurora::gx::kTriangles, {{100, 50, 0, {255, 0, 0, 255}}, {500, 100, 0, {0, 255, 0, 255}}, {200, 400, 0, {0, 0, 255, 255}}});
    textureStage(e);
    loadTexture(e, 0, texels.data(), 32, 32, 5);
    quad(e, 420, 260, 600, 440, {255, 255, 255, 255});
    present(e);
    const double end = wallSeconds() + seconds;
    bool shown = false;
    while (wallSeconds() < end && !std::filesystem::exists("done")) {
        for (const aurora::AuroraEvent* ev = aurora::update(); ev->type != aurora::AURORA_NONE; ++ev) {
        }
        if (!aurora_begin_frame()) continue;
        aurora::fifo::write_data(e.bytes.data(), e.bytes.size());
        aurora_end_frame();
        if (!shown) std::printf("frame shown\n"), std::fflush(stdout);
        shown = true;
    }
    aurora::FramePixels p = aurora::read_frame_pixels();
    if (p.rgba.empty()) return 1;
    if (FILE* f = std::fopen("kit_picture.pam", "wb")) {
        std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", p.width, p.height);
        std::fwrite(p.rgba.data(), 1, p.rgba.size(), f);
        std::fclose(f);
    }
    return 0;
}

