// The emulated C runtime called from mod code: memcpy and memset of 64 MiB, qsort of 100,000
// integers with the mod's comparator, sprintf of a line, and a 64 MiB file written and read in
// 64 KiB blocks with fwrite and fread and with WriteFile and ReadFile; prints each figure. The
// file goes to temp/ of a fresh folder that is the game folder while the benchmark runs.
// Usage: bench_modhost_crt MOD.dll
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "modhost/x86/host.h"

namespace {

template <class F>
double seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_modhost_crt MOD.dll\n");
        return 2;
    }
    const std::filesystem::path dll = std::filesystem::absolute(argv[1]);
    const std::filesystem::path game = std::filesystem::temp_directory_path() / "zprx-bench-modhost-crt";
    std::filesystem::create_directories(game / "temp");
    std::filesystem::current_path(game);
    mh::Host& h = mh::host();
    h.modName = "bench";
    const mh::Module* m = h.loadDll(dll.string());
    if (!m || !h.cpu.call(m->exports.at("prepare"))) return 1;
    const auto run = [&](const char* name, std::initializer_list<mh::u32> args = {}) { return h.cpu.call(m->exports.at(name), args); };
    constexpr double kMiB = 64.0 * 1024 * 1024;
    constexpr int kRounds = 8, kLines = 200000;
    run("copyBlock");   // the pages exist from here on
    const double copy = seconds([&] {
        for (int k = 0; k < kRounds; ++k) run("copyBlock");
    });
    const double fill = seconds([&] {
        for (int k = 0; k < kRounds; ++k) run("fillBlock", {static_cast<mh::u32>(k)});
    });
    const mh::u64 stepsBefore = h.cpu.steps;
    const double sort = seconds([&] { run("sortInts"); });
    const mh::u64 sortSteps = h.cpu.steps - stepsBefore;
    const double format = seconds([&] { run("formatLines", {kLines}); });
    const auto file = [&](const char* name) {
        double best = 1e9;
        for (int k = 0; k < 3; ++k) best = std::min(best, seconds([&] { run(name); }));
        return kMiB / best / 1e6;
    };
    const double streamWrite = file("streamWrite"), streamRead = file("streamRead");
    const double win32Write = file("win32Write"), win32Read = file("win32Read");
    std::filesystem::current_path(game.parent_path());
    std::filesystem::remove_all(game);
    std::printf("memcpy 64 MiB: %.2f GB/s\n", kRounds * kMiB / copy / 1e9);
    std::printf("memset 64 MiB: %.2f GB/s\n", kRounds * kMiB / fill / 1e9);
    std::printf("qsort of 100000 integers, mod comparator: %.3f s (%llu guest instructions)\n", sort,
                static_cast<unsigned long long>(sortSteps));
    std::printf("sprintf of a line (string, two integers, %%.3f): %.0f calls per second\n", kLines / format);
    std::printf("64 MiB file in 64 KiB blocks: fwrite %.0f MB/s, fread %.0f MB/s, WriteFile %.0f MB/s, ReadFile %.0f MB/s\n",
                streamWrite, streamRead, win32Write, win32Read);
    return 0;
}
