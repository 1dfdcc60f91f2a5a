// What the mods manager adds to the runtime's start: a working folder with COUNT mods, each a
// copy of a controlled mod DLL that says hello from its Init, and loadMods timed once (it runs
// once per process). Run it several times for a median.
//   bench_mods_start <mod.dll> [COUNT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/mods/mods.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mods_start <mod.dll> [COUNT]\n");
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 10;
    const fs::path dll = fs::absolute(argv[1]);
    const fs::path work = fs::temp_directory_path() / ("zprx-mods-start-" + std::to_string(std::random_device()()));
    fs::remove_all(work);
    for (int k = 0; k < count; ++k) {
        const fs::path folder = work / "mods" / ("mod" + std::to_string(k));
        fs::create_directories(folder);
        fs::copy_file(dll, folder / "mod.dll");
        std::ofstream(folder / "mod.ini") << "Name=Mod " << k << "\r\nDLLFile=mod.dll\r\n";
    }
    fs::create_directories(work / "mods");
    fs::current_path(work);
    if (!rt::allocGuestMemory()) return 1;
    const auto start = std::chrono::steady_clock::now();
    loadMods();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "loadMods over %d mods: %.2f ms\n", count, ms);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    std::fflush(stdout);
    platform::exitNow(0);
}
