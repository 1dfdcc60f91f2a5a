// In-between frames on the main thread: matching a new frame against the previous one and
// building one in-between picture, for frames of 500 to 20,000 draw records. Each object is
// a position matrix, a normal matrix and a draw of 16 vertices; objects are copies of 40
// models (groups of about 40 copies each), all moving a little between the two frames. As
// the translator makes them, every record's sequence hash differs from its key, and a few
// loads (one object in 100's normal matrix) belong to no group.
// Prints the median processor time of each step per record count and the heap allocations
// made per in-between frame (match and build); record counts given as arguments replace the
// list.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "frames.h"
#include "runtime/gx/records.h"

namespace {
size_t g_allocations = 0;   // operator new calls, counted around the timed steps
}

void* operator new(size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using interp_test::FrameBuilder;

constexpr rt::u32 kModels = 40;
constexpr int kRuns = 25;   // rounds of the six pushes 0 1 2 3 2 1

rt::GxFramePtr frame(rt::u32 records, float t, double time, rt::u64 number) {
    FrameBuilder b;
    const rt::u32 objects = records / 3;
    for (rt::u32 i = 0; i < objects; ++i) {
        const rt::u32 model = i % kModels, copy = i / kModels;
        const rt::u64 source = rt::gxMix(model + 1) | 1;
        const rt::u64 key = rt::gxMix(source ^ (rt::u64{copy} << 20));
        const float x = 40.0f * copy + t, z = -200.0f - 30.0f * model;
        // The sequence hash: the position of the record under its call-site tag.
        auto sequence = [&](rt::GxDrawRecord& r) { r.seqHash = rt::gxMix(0x5E9 + b.frame().draws.size()); };
        sequence(b.matrix(interp_test::rotationY(10 + t * 5 + model, x, 0, z), key, source, copy));
        const std::vector<float> n = interp_test::rotationY(10 + t * 5 + model);
        sequence(b.load(rt::kGxNormalMatrixLoad, 0x400, {n[0], n[1], n[2], n[4], n[5], n[6], n[8], n[9], n[10]}, key + 1,
                        i % 100 == 0 ? 0 : source, copy));
        std::vector<float> positions;
        for (int v = 0; v < 16; ++v) positions.insert(positions.end(), {float(v % 4) + t, float(v / 4), 0});
        sequence(b.draw(positions, 3, rt::kGxF32, 0, key + 2, source, copy));
    }
    return b.done(time, time, number);
}

// CPU time of one call in ms. Processor time rather than wall time: the machine may be
// shared, and a preempted run says nothing about the code.
template <typename F>
double cpuMs(F step) {
    timespec a, b;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    step();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-6;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<rt::u32> counts = {500, 1000, 2000, 5000, 10000, 20000};
    if (argc > 1) counts.clear();
    for (int i = 1; i < argc; ++i) counts.push_back(static_cast<rt::u32>(std::strtoul(argv[i], nullptr, 10)));
    std::printf("%8s %10s %10s %10s %12s %12s\n", "records", "match ms", "build ms", "total ms", "ns/record", "allocations");
    for (rt::u32 records : counts) {
        // As in a run, frames enter the history one after another (each matched against the
        // one before) and an in-between picture is built halfway between the two newest. Four
        // frames stand in for a run's stream, pushed in the order 0 1 2 3 2 1 0 ...: every
        // push is a new history entry and moves every object by one step, so nothing found
        // for an earlier entry serves a later one.
        rt::GxFramePtr ring[4];
        for (int k = 0; k < 4; ++k) ring[k] = frame(records, static_cast<float>(k), 0, 0);
        interp_test::resetHistory();
        std::vector<rt::u8> bytes;
        std::vector<rt::GxBlock> blocks;
        std::vector<double> match, build;
        match.reserve(6 * kRuns);
        build.reserve(6 * kRuns);
        size_t allocations = 0;
        constexpr int kSteps = 6 * kRuns;
        for (int step = 0; step <= kSteps; ++step) {
            const rt::GxFramePtr& f = ring[step % 6 < 4 ? step % 6 : 6 - step % 6];
            f->viTime = f->submitTime = 1 + step / 60.0;
            f->number = static_cast<rt::u64>(step) + 1;
            const size_t before = g_allocations;
            const double pushMs = cpuMs([&] { rt::interpPush(f); });
            if (step == 0) continue;   // the first frame has nothing to match
            const double t = (rt::g_interpHistory[rt::g_interpHistory.size() - 2].displayTime +
                              rt::g_interpHistory.back().displayTime) / 2;
            float fraction = 0;
            blocks.clear();
            const double buildMs = cpuMs([&] { rt::interpBuild(t, bytes, blocks, &fraction); });
            if (step > 6) allocations += g_allocations - before;   // once the kept storage has grown
            size_t paired = 0;
            for (rt::s32 p : rt::g_interpHistory.back().pairing) paired += p >= 0;
            if (paired * 10 < f->draws.size() * 9 || fraction != 0.5f) {
                std::fprintf(stderr, "only %zu of %zu records paired (fraction %.2f)\n", paired, f->draws.size(), fraction);
                return 1;
            }
            match.push_back(pushMs);
            build.push_back(buildMs);
        }
        const double m = median(match), b = median(build);
        std::printf("%8zu %10.3f %10.3f %10.3f %12.1f %12.1f\n", ring[0]->draws.size(), m, b, m + b,
                    (m + b) * 1e6 / static_cast<double>(ring[0]->draws.size()),
                    static_cast<double>(allocations) / (kSteps - 6));
    }
    return 0;
}
