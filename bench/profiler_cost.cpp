// What the sampling profiler costs a busy guest thread at its 1 ms rate: the same work timed
// by the thread's CPU clock (which includes the sampling signal's handler) and by the wall
// clock, on a thread the profiler samples (registered) and on one it does not, in alternate
// rounds so a change in the machine's load touches both alike; best of several rounds each.
// The profiler thread's own CPU time is shown beside it. Not a test: run it by hand.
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

Round runRound(bool sampled) {
    Round r{};
    std::thread([&r, sampled] {
        if (sampled) rt::registerGuestThread();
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

Round best(const Round& a, const Round& b) { return {std::min(a.cpuMs, b.cpuMs), std::min(a.wallMs, b.wallMs)}; }

double processCpuMs() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

}  // namespace

int main() {
    // A report interval longer than the run: only the sampling is measured.
    std::thread(rt::profilerMain, 3600).detach();
    Round off{1e300, 1e300}, on{1e300, 1e300};
    double sampledCpu = 0, profilerCpu = 0;
    for (int i = 0; i < kRounds; ++i) {
        off = best(off, runRound(false));
        const double cpuBefore = processCpuMs();
        Round r = runRound(true);
        // The profiler thread's time while it had a thread to sample.
        profilerCpu += processCpuMs() - cpuBefore - r.cpuMs;
        sampledCpu += r.cpuMs;
        on = best(on, r);
    }
    std::printf("busy thread, best of %d: not sampled %.1f ms CPU %.1f ms wall; sampled %.1f ms CPU %.1f ms wall\n",
                kRounds, off.cpuMs, off.wallMs, on.cpuMs, on.wallMs);
    std::printf("cost to the busy thread: %+.2f %% of its CPU time, %+.2f %% of its wall time\n",
                (on.cpuMs - off.cpuMs) * 100 / off.cpuMs, (on.wallMs - off.wallMs) * 100 / off.wallMs);
    std::printf("profiler thread: %.1f ms CPU over %.1f ms of sampling (%.2f %%)\n", profilerCpu, sampledCpu,
                profilerCpu * 100 / sampledCpu);
}
