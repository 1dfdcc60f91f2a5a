// Benchmark, not a test: the whole analysis of a synthetic main.dol whose 4 MiB text holds
// 1M instructions in small functions (calls, loops, conditional returns, addresses built in
// registers, a pointer table in data). Prints the time of loadProgram.
#include <chrono>
#include <cstdio>

#include "analysis_fixture.h"

using namespace fx;

namespace {

// Every third function calls another one when `calls` is set; every fourth is in the table.
double run(bool calls, bool table) {
    constexpr u32 kText = 0x80003100, kWords = 1u << 20, kFnWords = 16, kData = 0x80800000;
    std::vector<u32> text(kWords), pointers = {0};
    u32 functions = kWords / kFnWords;
    for (u32 f = 0; f < functions; ++f) {
        u32 at = kText + 4 * kFnWords * f;
        u32 callee = kText + 4 * kFnWords * ((f * 7919 + 13) % functions);
        u32* w = &text[kFnWords * f];
        w[0] = mflr(0);
        w[1] = cmplwi(3, 4);
        w[2] = beq(at + 8, at + 4 * 12);
        w[3] = calls && f % 3 ? bl(at + 12, callee) : kNop;
        w[4] = lis(4, ha(callee));
        w[5] = addi(4, 4, callee & 0xFFFF);
        w[6] = addi(3, 3, 1);
        w[7] = cmplwi(3, 100);
        w[8] = bc(4, 0, at + 32, at + 24);  // loop back while below
        w[9] = kNop;
        w[10] = kBeqlr;
        w[11] = kNop;
        w[12] = mtlr(0);
        w[13] = kNop;
        w[14] = f % 5 ? kNop : 0x12345678;  // literal data now and then
        w[15] = kBlr;
        if (table && f % 4 == 0) pointers.push_back(at);
    }
    Bytes dol = makeDol({{kText, text, true}, {kData, pointers, false}}, kText);
    zprrc::ProgramInput input;
    input.dol = std::move(dol);
    zprrc::Program program;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    bool ok = zprrc::loadProgram(input, program, error, nullptr, {});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "analysis_bench: %s\n", error.c_str());
        return -1;
    }
    std::printf("%u instructions, %zu functions discovered (%s calls, %s pointer table): %.3f s\n", kWords,
                program.analysis[0].functions.size(), calls ? "with" : "no", table ? "with" : "no", seconds);
    return seconds;
}

}  // namespace

int main() {
    // Functions that nothing calls are found one gap at a time, the worst case for repetitions.
    for (auto [calls, table] : {std::pair{true, true}, std::pair{false, true}, std::pair{false, false}})
        if (run(calls, table) < 0) return 1;
    return 0;
}
