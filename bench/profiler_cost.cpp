// What the sampling profiler costs a busy guest thread at its 1 ms rate: the same work on a
// registered thread, timed by that thread's CPU clock (which includes the sampling signal's
// handler) and by the wall clock, without and then with the profiler; best of several rounds
// each. The profiler thread's own CPU time is shown beside it. Not a test: run it by hand.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/profiler.h"
#include "runtime/core/stall.h"

namespace {

constexpr int kRounds = 5;
constexpr unsigned long long kIterations = 400'000'000;

struct Round {
    double cpuMs, wallMs;
};

__attribute__((noinline)) unsigned busyWork() {
    unsigned x = 1;
    for (unsigned long long i = 0; i < kIterations; ++i) {
        x = x * 1664525u + 1013904223u;
        asm volatile("" : "+r"(x));
    }
    return x;
}

Round runRound() {
    Round r{};
    std::thread([&r] {
        rt::registerGuestThread();
        platform::ThreadHandle self = platform::currentThread();
        std::uint64_t cpu0 = 0, cpu1 = 0;
        platform::threadCpuNs(self, cpu0);
        const std::int64_t wall0 = platform::steadyNowNs();
        if (busyWork() == 0) std::puts("");
        const std::int64_t wall1 = platform::steadyNowNs();
        platform::threadCpuNs(self, cpu1);
        r = {static_cast<double>(cpu1 - cpu0) / 1e6, static_cast<double>(wall1 - wall0) / 1e6};
    }).join();
    return r;
}

Round best(int rounds) {
    Round b{1e300, 1e300};
    for (int i = 0; i < rounds; ++i) {
        Round r = runRound();
        b.cpuMs = std::min(b.cpuMs, r.cpuMs);
        b.wallMs = std::min(b.wallMs, r.wallMs);
    }
    return b;
}

double processCpuMs() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

}  // namespace

int main() {
    const Round off = best(kRounds);
    // A report interval longer than the run: only the sampling is measured.
    std::thread(rt::profilerMain, 3600).detach();
    const double cpuBefore = processCpuMs();
    double busyCpu = 0;
    Round on{1e300, 1e300};
    for (int i = 0; i < kRounds; ++i) {
        Round r = runRound();
        busyCpu += r.cpuMs;
        on.cpuMs = std::min(on.cpuMs, r.cpuMs);
        on.wallMs = std::min(on.wallMs, r.wallMs);
    }
    const double profilerCpu = processCpuMs() - cpuBefore - busyCpu;
    std::printf("busy thread, best of %d: without profiler %.1f ms CPU %.1f ms wall; with %.1f ms CPU %.1f ms wall\n",
                kRounds, off.cpuMs, off.wallMs, on.cpuMs, on.wallMs);
    std::printf("cost to the busy thread: %+.2f %% of its CPU time, %+.2f %% of its wall time\n",
                (on.cpuMs - off.cpuMs) * 100 / off.cpuMs, (on.wallMs - off.wallMs) * 100 / off.wallMs);
    std::printf("profiler thread: %.1f ms CPU over %.1f ms of sampling (%.2f %%)\n", profilerCpu, busyCpu,
                profilerCpu * 100 / busyCpu);
}
