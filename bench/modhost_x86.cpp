// Runs one compiled x86 kernel image in the mod host's interpreter (as the runner runs it
// natively) and prints its digest, then its step count, time and guest instructions per
// second on standard error.
// Usage: bench_modhost_x86 IMAGE LOAD ENTRY   (LOAD and ENTRY hexadecimal)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "modhost/x86/cpu.h"
#include "modhost/x86/memory.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_modhost_x86 IMAGE LOAD ENTRY\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto load = static_cast<mh::u32>(std::strtoul(argv[2], nullptr, 16));
    const auto entry = static_cast<mh::u32>(std::strtoul(argv[3], nullptr, 16));
    if (image.empty() || entry == 0) return 2;

    mh::Memory memory;
    mh::Cpu cpu{memory};
    memory.map(load, 16u << 20);
    memory.map(0x7FE00000, 0x100000);
    memory.writeBlock(load, image.data(), static_cast<mh::u32>(image.size()));
    cpu.esp = 0x7FEFFFF0;
    const auto t0 = std::chrono::steady_clock::now();
    const mh::u32 digest = cpu.call(entry);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("result %08X\n", digest);
    std::fprintf(stderr, "%llu steps in %.3f s: %.1f M guest instructions per second\n",
                 static_cast<unsigned long long>(cpu.steps), seconds, cpu.steps / seconds / 1e6);
    return 0;
}
