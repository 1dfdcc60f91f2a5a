// The mod host's fixed costs: placing a large DLL (relocations and imports, its DllMain not
// run), a call through a thunk to an empty handler, and an uncontended guest lock.
// Usage: bench_modhost_load BIG_DLL; prints medians of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double medianSeconds(int runs, F work) {
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void empty(mh::Cpu& c) { mh::returnStdcall(c, 0, 0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_modhost_load BIG_DLL\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<mh::u8> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    mh::GuestLock held;
    mh::Host& h = mh::host();

    const double place = medianSeconds(15, [&] {
        if (!h.placeDll("big.dll", argv[1], file)) std::exit(1);
    });
    std::printf("place a %zu KB DLL (%s): %.3f ms\n", file.size() / 1024, "relocated, imports bound", place * 1e3);

    // mov ecx, N; L: call thunk; dec ecx; jnz L; ret
    constexpr mh::u32 kCalls = 10'000'000;
    const mh::u32 thunk = h.thunk("bench!empty", empty), code = h.alloc(32);
    const mh::u8 loop[] = {0xB9, kCalls & 0xFF, (kCalls >> 8) & 0xFF, (kCalls >> 16) & 0xFF, kCalls >> 24,
                           0xB8, static_cast<mh::u8>(thunk), static_cast<mh::u8>(thunk >> 8), static_cast<mh::u8>(thunk >> 16),
                           static_cast<mh::u8>(thunk >> 24), 0xFF, 0xD0, 0x49, 0x75, 0xF6, 0xC3};
    h.memory.writeBlock(code, loop, sizeof loop);
    const double calls = medianSeconds(5, [&] { h.cpu.call(code); });
    std::printf("call through a thunk to an empty handler: %.1f ns (with the loop's two instructions)\n", calls / kCalls * 1e9);

    constexpr int kLocks = 10'000'000;
    const double locks = medianSeconds(5, [] {
        for (int k = 0; k < kLocks; ++k) {
            mh::lockGuest();
            mh::unlockGuest();
        }
    });
    std::printf("uncontended lockGuest and unlockGuest: %.1f ns\n", locks / kLocks * 1e9);
    return 0;
}
