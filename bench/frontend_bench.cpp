// Frontend figures (not a test): how long a frame waits between the game thread's frame end
// and the main thread's take, and the main thread's own CPU time per pass of the loop while a
// game ends small frames 60 times a second (headless: everything but drawing).
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/frontend/frontend.h"
#include "runtime/gx/fifo.h"

namespace {

constexpr int kFrames = 300;
constexpr std::int64_t kPeriodNs = 1000000000 / 60;

// One small frame: the clear colour, a vertex format and 20 triangles of 3 float positions.
void writeFrame() {
    rt::gxFifoWrite(0x61, 1), rt::gxFifoWrite(0x4F00FF20, 4);
    rt::gxFifoWrite(0x08, 1), rt::gxFifoWrite(0x50, 1), rt::gxFifoWrite(1u << 9, 4);
    rt::gxFifoWrite(0x08, 1), rt::gxFifoWrite(0x70, 1), rt::gxFifoWrite(0x9, 4);
    for (int d = 0; d < 20; ++d) {
        rt::gxFifoWrite(0x90, 1), rt::gxFifoWrite(3, 2);
        for (int v = 0; v < 9; ++v) rt::gxFifoWrite(0x3F000000, 4);
    }
}

// Ends kFrames frames at 60 a second, each after `before` runs.
void paceFrames(void (*before)(int frame)) {
    std::int64_t next = platform::steadyNowNs();
    for (int f = 0; f < kFrames; ++f) {
        writeFrame();
        next += kPeriodNs;
        platform::sleepUntilNs(next);
        before(f);
        rt::gxEndFrame();
    }
}

double threadCpuSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void measureHandOff() {
    std::thread game([] { paceFrames([](int) {}); });
    std::vector<double> waits;
    std::vector<rt::GxFramePtr> frames;
    while (waits.size() < kFrames) {
        if (!rt::gxTakeFrames(frames, 16)) continue;
        double now = rt::gxNow();
        for (const rt::GxFramePtr& f : frames) waits.push_back((now - f->submitTime) * 1e6);
    }
    game.join();
    std::sort(waits.begin(), waits.end());
    double sum = 0;
    for (double w : waits) sum += w;
    std::printf("hand-off: %zu frames, from frame end to take: mean %.1f us, median %.1f us, 99th %.1f us, max %.1f us "
                "(one frame is %.0f us)\n",
                waits.size(), sum / static_cast<double>(waits.size()), waits[waits.size() / 2],
                waits[waits.size() * 99 / 100], waits.back(), 1e6 / 60);
}

clockid_t s_mainClock;
double s_mainCpuAtStart = 0;

void gameBody() {
    paceFrames([](int f) {
        if (f == 30) s_mainCpuAtStart = threadCpuSeconds(s_mainClock);
    });
    double cpu = threadCpuSeconds(s_mainClock) - s_mainCpuAtStart;
    int passes = kFrames - 31;
    std::printf("main thread: %.3f ms of CPU per pass over %d passes at 60 frames a second (headless, no drawing)\n",
                cpu * 1e3 / passes, passes);
    std::fflush(stdout);
    rt::g_stopRequested = true;
}

}  // namespace

int main(int argc, char** argv) {
    measureHandOff();
    pthread_getcpuclockid(pthread_self(), &s_mainClock);
    rt::runFrontend(argc, argv, true, 0, gameBody);
}
