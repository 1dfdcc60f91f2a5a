// The bridge's x86 decoder walking 1 MB of code: the named files (compiled images) are
// repeated to 1 MB and decoded instruction after instruction in one pass; prints the best
// of 20 passes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "modhost/x86/decode.h"

int main(int argc, char** argv) {
    std::vector<std::uint8_t> code;
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        code.insert(code.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    if (code.empty()) {
        std::fprintf(stderr, "usage: bench_x86_decode <image>...\n");
        return 1;
    }
    constexpr std::size_t kSize = 1 << 20;
    while (code.size() < kSize) code.insert(code.end(), code.begin(), code.begin() + std::min(code.size(), kSize - code.size()));
    code.resize(kSize);

    double best = 1e9;
    std::size_t instructions = 0;
    for (int pass = 0; pass < 20; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t count = 0;
        mh::X86Insn insn;   // x86Decode resets it
        for (std::size_t at = 0; at < kSize; ++count) {
            const bool ok = mh::x86Decode(code.data() + at, std::int32_t(kSize - at), 0x401000 + std::uint32_t(at), insn);
            at += ok ? insn.length : 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ms);
        instructions = count;
    }
    std::printf("x86Decode: %zu instructions in 1 MB, %.2f ms (%.0f M instructions/s)\n", instructions, best,
                double(instructions) / best / 1e3);
    return 0;
}
