// In-between frames on the main thread: matching a new frame against the previous one and
// building one in-between picture, for frames of 500 to 20,000 draw records. Each object is
// a position matrix, a normal matrix and a draw of 16 vertices; objects are copies of 40
// models (groups of about 40 copies each), all moving a little between the two frames.
// Prints the median processor time of each step per record count; record counts given as
// arguments replace the list.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "interp_frames.h"
#include "runtime/frontend/gx_records.h"

namespace {

using interp_test::FrameBuilder;

constexpr rt::u32 kModels = 40;
constexpr int kRuns = 25;

rt::GxFramePtr frame(rt::u32 records, float t, double time, rt::u64 number) {
    FrameBuilder b;
    const rt::u32 objects = records / 3;
    for (rt::u32 i = 0; i < objects; ++i) {
        const rt::u32 model = i % kModels, copy = i / kModels;
        const rt::u64 source = rt::gxMix(model + 1) | 1;
        const rt::u64 key = rt::gxMix(source ^ (rt::u64{copy} << 20));
        const float x = 40.0f * copy + t, z = -200.0f - 30.0f * model;
        b.matrix(interp_test::rotationY(10 + t * 5 + model, x, 0, z), key, source, copy);
        const std::vector<float> n = interp_test::rotationY(10 + t * 5 + model);
        b.load(rt::kGxNormalMatrixLoad, 0x400, {n[0], n[1], n[2], n[4], n[5], n[6], n[8], n[9], n[10]}, key + 1, source, copy);
        std::vector<float> positions;
        for (int v = 0; v < 16; ++v) positions.insert(positions.end(), {float(v % 4) + t, float(v / 4), 0});
        b.draw(positions, 3, rt::kGxF32, 0, key + 2, source, copy);
    }
    return b.done(time, time, number);
}

// The median over kRuns batches of the step's processor time per call, in ms. Processor
// time rather than wall time: the machine may be shared, and a preempted run says nothing
// about the code.
template <typename F>
double medianMs(F step) {
    constexpr int kBatch = 8;
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const std::clock_t start = std::clock();
        for (int k = 0; k < kBatch; ++k) step();
        ms.push_back(static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC / kBatch);
    }
    std::nth_element(ms.begin(), ms.begin() + kRuns / 2, ms.end());
    return ms[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<rt::u32> counts = {500, 1000, 2000, 5000, 10000, 20000};
    if (argc > 1) counts.clear();
    for (int i = 1; i < argc; ++i) counts.push_back(static_cast<rt::u32>(std::strtoul(argv[i], nullptr, 10)));
    std::printf("%8s %10s %10s %10s %12s\n", "records", "match ms", "build ms", "total ms", "ns/record");
    for (rt::u32 records : counts) {
        const rt::GxFramePtr a = frame(records, 0, 1.000, 1), b = frame(records, 1, 1.016, 2);
        // As in a run, each match's previous frame is the new frame of the match before.
        rt::InterpEntry entries[2];
        entries[0].frame = a;
        entries[1].frame = b;
        int next = 1;
        const double match = medianMs([&] {
            rt::interpMatch(*entries[next ^ 1].frame, entries[next]);
            next ^= 1;
        });

        interp_test::resetHistory();
        rt::interpPush(a);
        rt::interpPush(b);
        size_t paired = 0;
        for (rt::s32 p : rt::g_interpHistory.back().pairing) paired += p >= 0;
        std::vector<rt::u8> bytes;
        std::vector<rt::GxBlock> blocks;
        float fraction = 0;
        const double build = medianMs([&] {
            blocks.clear();
            rt::interpBuild(1.008, bytes, blocks, &fraction);
        });
        if (paired * 10 < b->draws.size() * 9 || fraction != 0.5f) {
            std::fprintf(stderr, "only %zu of %zu records paired (fraction %.2f)\n", paired, b->draws.size(), fraction);
            return 1;
        }
        std::printf("%8zu %10.3f %10.3f %10.3f %12.1f\n", b->draws.size(), match, build, match + build,
                    (match + build) * 1e6 / static_cast<double>(b->draws.size()));
    }
    return 0;
}
