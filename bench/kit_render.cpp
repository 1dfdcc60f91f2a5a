// The kit renderer's cost: CPU time of the kit per frame for 5,000 draws with 200 state
// changes (shader and texture caches warm), and frames per second of a heavy frame at
// 640 x 480.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/kit/gx_scene.h"
#include "kit/gl/context.h"
#include "kit/gl/renderer.h"
#include "kit/gx_stream.h"

using namespace render_test;

namespace {

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The frame's start: the screen set-up with its clearing display copy, and texturing.
Encoder sceneSetup() {
    Encoder e = screenSetup({30, 30, 60, 255});
    textureStage(e);
    return e;
}

// draws small textured quads; every draws / changes draws the TEV register, the blend mode
// and the texture change. A position matrix load before every draw, as games do; with
// `resend`, also the stage's order and combiner and the blend mode, unchanged, as games that
// set each object's material do.
Encoder scene(unsigned draws, unsigned changes, const std::vector<std::uint8_t>& texels, float size, bool show = true,
              Encoder e = sceneSetup(), bool resend = false) {
    const std::uint32_t env = colourEnv(15, 8, 10, 2);   // C0 + texture x rasterised colour
    e.bp(0xC0, env);
    const unsigned every = draws / changes;
    std::uint32_t blend = 0;
    for (unsigned i = 0; i < draws; ++i) {
        if (i % every == 0) {
            const unsigned k = i / every;
            e.bp(0xE2, (k * 13) & 255);
            blend = 0x18 | (k & 1 ? 1 | 4u << 8 | 5u << 5 : 0);
            e.bp(0x41, blend);
            loadTexture(e, 0, texels.data() + (k % 4) * 2048, 32, 32, 5);
        }
        if (resend) e.bp(0x28, 1u << 6 | 7u << 19).bp(0xC0, env).bp(0x41, blend);
        const float x = float((i * 37) % 600), y = float((i * 53) % 440);
        e.xfFloats(0x000, {1, 0, 0, x * 0.01f, 0, 1, 0, 0, 0, 0, 1, 0});
        quad(e, x, y, x + size, y + size, {255, int(i & 255), 128, 200});
    }
    if (show) present(e);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    // Frames of each part: fewer for a run under callgrind (bench_kit_render 5 0); the third
    // argument picks the scenes of many draws (bit 0: state changes only, bit 1: state set
    // again before every draw).
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50, heavyFrames = argc > 2 ? std::atoi(argv[2]) : 20;
    const int scenes = argc > 3 ? std::atoi(argv[3]) : 3;
    aurora::gl::HeadlessContext context;
    if (!context.create()) return std::fprintf(stderr, "%s\n", context.error().c_str()), 1;
    aurora::gl::Renderer renderer([](const std::string&) {});
    std::vector<std::uint8_t> texels(4 * 2048);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * 7 + i / 64);

    auto frame = [&](const Encoder& e) {
        renderer.beginFrame();
        aurora::gx::VertexFormat format;
        aurora::gx::readStream(e.bytes, format, renderer);
        renderer.endFrame();
    };
    auto finish = [&] { (void)renderer.readPicture(); };   // waits for the GPU

    // The draws without a display copy are read, loaded and batched in readStream with no GL
    // call; the GL calls come in endFrame and in the set-up's clearing copy, timed apart.
    const Encoder setup = sceneSetup();
    auto measure = [&](const char* name, const Encoder& many) {
        Encoder both = setup;
        both.bytes.insert(both.bytes.end(), many.bytes.begin(), many.bytes.end());
        for (int i = 0; i < 5; ++i) frame(both), finish();   // warm caches
        double stream = 0, submit = 0;
        for (int i = 0; i < frames; ++i) {
            renderer.beginFrame();
            aurora::gx::VertexFormat format;
            const double c0 = cpuSeconds();
            aurora::gx::readStream(setup.bytes, format, renderer);
            const double c1 = cpuSeconds();
            aurora::gx::readStream(many.bytes, format, renderer);
            const double c2 = cpuSeconds();
            renderer.endFrame();
            submit += cpuSeconds() - c2 + (c1 - c0);
            stream += c2 - c1;
            finish();
        }
        const auto s = renderer.stats();
        std::printf("%s: kit CPU %.3f ms per frame reading, loading and batching, %.3f ms in the GL calls, the clearing "
                    "copy's included (%u GL draws, %u merged, %u programs; %zu stream bytes)\n",
                    name, stream / frames * 1000, submit / frames * 1000, s.draws - s.mergedDraws, s.mergedDraws, s.pipelines,
                    both.bytes.size());
    };
    if (scenes & 1) measure("5000 draws, 200 state changes", scene(5000, 200, texels, 8, false, {}));
    if (scenes & 2) measure("5000 draws, 200 state changes, 3 registers set again before each", scene(5000, 200, texels, 8, false, {}, true));

    if (heavyFrames <= 0) return 0;
    const Encoder heavy = scene(2000, 200, texels, 120);   // 2,000 blended, textured 120 x 120 quads
    frame(heavy), finish();
    const double w0 = wallSeconds();
    for (int i = 0; i < heavyFrames; ++i) frame(heavy), finish();
    const double dt = wallSeconds() - w0;
    std::printf("heavy frame (2000 textured 120x120 quads, about %.0f screens of fill) at 640x480: %.1f fps\n",
                2000.0 * 120 * 120 / (640 * 480), heavyFrames / dt);
    return 0;
}
