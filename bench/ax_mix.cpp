// Voice mixer benchmark (not a test): 64 looping DSP-ADPCM voices with rate conversion at
// assorted ratios, mixed by the command list of each 5 ms audio frame for one second of
// output (200 frames); prints how many times faster than real time one core mixes them,
// counted in CPU time. Two mixes: main and auxiliary A buses (six) at ratios 0.5 to 1.5, and
// all nine buses at ratios 0.5 to 2.0.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "runtime/core/boot.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/ax.h"
#include "runtime/hw/ax_commands.h"

namespace {

using namespace rt;

constexpr u32 kVoices = 64;
constexpr u32 kVoiceBase = 0x80100000, kList = 0x80010000, kTable = 0x80011000;
constexpr u32 kAux = 0x80020000, kOut = 0x80030000;
constexpr u32 kSampleBytes = 0x8000;   // per voice: 4096 frames of 14 samples

void put16(u32 a, u32 v) { wr16(a, v); }
void put32(u32 a, u32 v) { wr32(a, v); }

// The voices with mixer control mc and ratios from 0.5 up to 0.5 + span (16.16).
void makeVoices(u16 mc, u32 span) {
    u32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345; };
    for (u32 v = 0; v < kVoices; ++v) {
        u32 base = v * kSampleBytes;
        for (u32 b = 0; b < kSampleBytes; ++b)
            *aramPtr(base + b) = static_cast<u8>(b % 8 == 0 ? (next() >> 8) % 8 << 4 | 10 : next() >> 16);
        u32 at = kVoiceBase + 192 * v;
        u32 nibble = 2 * base;
        put32(at, v + 1 < kVoices ? at + 192 : 0);
        put16(at + 2 * 4, 1);                          // linear interpolation
        put16(at + 2 * 6, mc);
        put16(at + 2 * 7, 1);
        for (u32 w = 9; w <= 25; w += 2) put16(at + 2 * w, 0x2000 + 64 * v);
        put16(at + 2 * 50, 0x7000);
        put16(at + 2 * 55, 1);                         // loop
        put16(at + 2 * 56, kAxAdpcm);
        put32(at + 2 * 57, nibble + 2);
        put32(at + 2 * 59, nibble + 2 * kSampleBytes - 1);
        put32(at + 2 * 61, nibble);
        for (u32 c = 0; c < 16; ++c) put16(at + 2 * (63 + c), static_cast<u16>(static_cast<s16>((next() >> 16) % 4096 - 2048)));
        put32(at + 2 * 83, 0x8000 + (v * 0x1357) % span);
    }
}

void makeList() {
    const u32 words[] = {0, kTable >> 16, kTable & 0xFFFF, 2, kVoiceBase >> 16, kVoiceBase & 0xFFFF, 3,
                         4, kAux >> 16, kAux & 0xFFFF, kAux >> 16, kAux & 0xFFFF,
                         5, kAux >> 16, kAux & 0xFFFF, kAux >> 16, kAux & 0xFFFF,
                         14, kAux >> 16, kAux & 0xFFFF, kOut >> 16, kOut & 0xFFFF, 15};
    for (u32 i = 0; i < sizeof words / sizeof words[0]; ++i) put16(kList + 2 * i, words[i]);
}

// CPU time of the process (one thread), so other load on a shared machine does not count
// against the mixer.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

void run(const char* what, u16 mc, u32 span) {
    makeVoices(mc, span);
    constexpr int kFrames = 200, kRounds = 5;
    double best = 1e9;
    u32 check = 0;
    for (int round = 0; round < kRounds; ++round) {
        double t0 = cpuSeconds();
        for (int f = 0; f < kFrames; ++f) axRunCommandList(kList, 23);
        double s = cpuSeconds() - t0;
        best = std::min(best, s);
        check += rd32(kOut + 4 * 77);
    }
    std::printf("ax mix, %u ADPCM voices with rate conversion, %s: 1 s of output in %.2f ms, %.0f times real time "
                "(check %08X)\n",
                kVoices, what, best * 1000, 1.0 / best, check);
}

int main() {
    if (!allocGuestMemory()) return 1;
    makeList();
    run("main and aux A buses, ratios 0.5-1.5", 0xD, 0x10000);
    run("all nine buses, ratios 0.5-2.0", 0xF, 0x18000);
    return 0;
}
