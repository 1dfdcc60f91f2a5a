// The interpreter's speed on an integer kernel, printed (not a timed test): guest
// instructions per second, and the ratio to the kernel written as the recompiler
// translates it. The interpreted result must equal the translated-form result.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "interp_fixture.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace {

using namespace rt;
using namespace interp_fixture;

constexpr u32 kIterations = 2'000'000;
constexpr u32 kWordsPerIteration = 9;   // the loop body and its bdnz
constexpr u32 kWordsOutside = 6;

// int_kernel line by line as the translator writes it.
__attribute__((noinline)) void translatedKernel(Ctx& c) {
    c.ctr = c.r[3];
    c.r[4] = 0x0u;
    c.r[5] = 0x1u;
    c.r[6] = 0x55u;
    do {
        c.r[4] = c.r[4] + c.r[5];
        c.r[7] = c.rotl(c.r[4], 3) & 0xFFFFFFF8u;
        c.r[5] = c.r[5] ^ c.r[7];
        c.r[5] = c.r[5] + 0x7u;
        c.cmps(0, s32(c.r[5]), s32(0x0u));
        c.r[6] = c.r[4] - c.r[6];
        c.r[8] = c.sraw(c.r[6], 2u);
        c.r[6] = c.r[8] | c.r[5];
        c.ctr--;
        c.poll();
    } while (c.ctr != 0);
    c.r[3] = c.r[4];
}

// The best of three runs from the same start, which leaves the last run's state in c.
double seconds(void (*fn)(Ctx&), Ctx& c) {
    const Ctx start = c;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        c = start;
        const auto t0 = std::chrono::steady_clock::now();
        fn(c);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

struct Bench : InterpTest {};

TEST_F(Bench, IntegerKernel) {
    static u32 s_addr, s_body, s_end;
    ASSERT_TRUE(slotFunction(slot("int_kernel"), s_addr, s_body, s_end));
    Ctx interpreted = c, translated = c;
    interpreted.r[3] = translated.r[3] = kIterations;
    const double ti = seconds([](Ctx& cc) { interpretFunction(cc, s_addr, s_body, s_end); }, interpreted);
    const double tt = seconds(translatedKernel, translated);
    for (u32 r = 3; r <= 8; ++r) EXPECT_EQ(interpreted.r[r], translated.r[r]) << "r" << r;
    EXPECT_EQ(interpreted.getCr(), translated.getCr());
    EXPECT_EQ(interpreted.ca, translated.ca);
    const double words = static_cast<double>(kIterations) * kWordsPerIteration + kWordsOutside;
    std::printf("[bench] interpreter: %.0f million guest instructions per second; translated form %.1fx faster\n",
                words / ti / 1e6, ti / tt);
    RecordProperty("interp_mips", static_cast<int>(words / ti / 1e6));
}

}  // namespace
