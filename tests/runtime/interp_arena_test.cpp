// The host arena and guest code memory: placement, spacing, exhaustion, many threads.

#include <algorithm>
#include <thread>

#include "common/stdout_to_stderr.h"
#include "interp_fixture.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;
using namespace interp_fixture;

struct Arena : InterpTest {};

TEST_F(Arena, GuestCodeSpacingAndBlocks) {
    const u32 a = allocGuestCode({0x60000000, 0x60000000, 0x4E800020});
    const u32 b = allocGuestCode({0x38600001, 0x38600002, 0x4E800020});
    EXPECT_EQ(b - a, 12u);
    EXPECT_EQ(rd32(b + 4), 0x38600002u);
    EXPECT_TRUE(isGuestCode(a) && isGuestCode(b + 8));
    EXPECT_FALSE(isGuestCode(b + 12));   // not handed out yet
    // 5000 bytes take a block of exactly that size, aligned to 32.
    const u32 before = g_hleNext;
    const u32 big = allocGuestCode(std::vector<u32>(1250, 0x60000000));
    EXPECT_EQ(big, (before + 31) & ~31u);
    EXPECT_EQ(g_hleNext - big, 5000u);
    EXPECT_TRUE(isGuestCode(big + 4996));
    // The next words need a new block of 4096 bytes.
    const u32 next = allocGuestCode({0x4E800020});
    EXPECT_EQ(next, (big + 5000 + 31) & ~31u);
    EXPECT_EQ(g_hleNext - next, 4096u);
}

TEST_F(Arena, FirstBlockAndExhaustion) {
    g_hleNext = kHleArenaStart;
    EXPECT_EQ(hleAlloc(16, 32), 0x81804000u);
    EXPECT_EQ(kHleArenaEnd - kHleArenaStart, 8372224u);
    const u32 left = kHleArenaEnd - g_hleNext;
    EXPECT_EXIT((stdoutToStderr(), hleAlloc(left + 1, 1)), ::testing::ExitedWithCode(1),
                "FATAL: hleAlloc: out of HLE memory \\(8372209 bytes\\)");
    // The bound holds in 64 bits: neither a length nor an alignment near 4 GiB wraps around.
    EXPECT_EXIT((stdoutToStderr(), hleAlloc(0xFFFFFFF0u, 1)), ::testing::ExitedWithCode(1), "out of HLE memory");
    EXPECT_EXIT((stdoutToStderr(), hleAlloc(16, 0x80000000u)), ::testing::ExitedWithCode(1), "out of HLE memory");
}

TEST_F(Arena, ManyThreadsGetDisjointBlocks) {
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<std::pair<u32, u32>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const u32 len = 8 + 4 * ((t + i) % 5);
                got[t].push_back({hleAlloc(len, 8), len});
            }
        });
    for (std::thread& th : threads) th.join();
    std::vector<std::pair<u32, u32>> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first % 8, 0u);
        if (i) {
            EXPECT_GE(all[i].first, all[i - 1].first + all[i - 1].second) << std::hex << all[i].first;
        }
    }
}

}  // namespace
