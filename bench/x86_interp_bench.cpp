// Compiled kernels in the x86 interpreter: each argument triple names a flat image, its load
// address and its entry (hexadecimal); the kernel runs once through mh::Cpu::call and its
// digest, guest instructions and guest instructions per second are printed. The same images
// run natively and under qemu-i386 through the differential runner's "kernel" mode, which
// gives the ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "modhost/x86/cpu.h"
#include "modhost/x86/memory.h"

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 1) % 3 != 0) {
        std::fprintf(stderr, "usage: bench_x86_interp <image> <load> <entry> ...\n");
        return 2;
    }
    for (int a = 1; a + 2 < argc; a += 3) {
        std::ifstream f(argv[a], std::ios::binary);
        const std::vector<char> image{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        const auto load = static_cast<mh::u32>(std::strtoul(argv[a + 1], nullptr, 16));
        const auto entry = static_cast<mh::u32>(std::strtoul(argv[a + 2], nullptr, 16));
        mh::Memory memory;
        memory.map(load, 8u << 20);
        memory.writeBlock(load, image.data(), static_cast<mh::u32>(image.size()));
        memory.map(0x7FE00000, 0x100000);
        mh::Cpu cpu(memory);
        cpu.esp = 0x7FEFFFF0;
        const auto start = std::chrono::steady_clock::now();
        const mh::u32 digest = cpu.call(entry);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: result %08X, %llu guest instructions in %.3f s, %.1f M/s\n", argv[a], digest,
                    static_cast<unsigned long long>(cpu.steps), seconds, double(cpu.steps) / seconds / 1e6);
    }
    return 0;
}
