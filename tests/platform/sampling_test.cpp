// Sampling a registered thread: its instruction address lies in the function it spins in, its
// call stack reaches past it, which the symbols name; its CPU time grows while it runs; an ended thread is
// reported ended and is not sampled.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_spinning{false};

// The whole loop inside this one function: no call for a sample to land in. It says it spins
// from inside, so a sample taken after that cannot land in its caller.
extern "C" __attribute__((noinline)) void zprx_sampled_spin() {
    g_spinning.store(true);
    while (!g_stop.load(std::memory_order_relaxed)) {
    }
}

bool inSpin(std::uintptr_t pc) {
    platform::CodeModule module;
    char name[256];
    return platform::findCodeModule(pc, module) && platform::findSymbolName(module, pc, name, sizeof name) &&
           std::strstr(name, "zprx_sampled_spin") != nullptr;
}

TEST(SampleThread, FindsTheSpinningFunctionAndItsCaller) {
    std::atomic<platform::ThreadHandle> handle{0};
    g_stop = false;
    g_spinning = false;
    std::thread spinner([&] {
        handle = platform::currentThread();
        zprx_sampled_spin();
    });
    while (!handle || !g_spinning) std::this_thread::yield();
    const platform::ThreadHandle h = handle;
    EXPECT_TRUE(platform::threadRunning(h));
    std::uint64_t cpu0 = 0, cpu1 = 0;
    ASSERT_TRUE(platform::threadCpuNs(h, cpu0));
    // A sample the thread doesn't answer in time is given up (a loaded machine may not run it
    // within the sampler's wait); every answered one lands in the spin.
    int answered = 0, hits = 0;
    for (int i = 0; i < 400 && answered < 20; ++i) {
        platform::ThreadSample s;
        if (!platform::sampleThread(h, s, true)) continue;
        ++answered;
        EXPECT_GE(s.frames, 2);
        hits += inSpin(s.pc) ? 1 : 0;
    }
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(hits, answered);
    // Its CPU time grows by 20 ms, within 5 s on a loaded machine.
    for (int i = 0; i < 500 && cpu1 < cpu0 + 20'000'000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(platform::threadCpuNs(h, cpu1));
    }
    EXPECT_GE(cpu1, cpu0 + 20'000'000);
    g_stop = true;
    spinner.join();
    EXPECT_FALSE(platform::threadRunning(h));
    platform::ThreadSample s;
    EXPECT_FALSE(platform::sampleThread(h, s, false));
}

TEST(Symbols, NameAFunctionOfTheProgram) {
    const auto pc = reinterpret_cast<std::uintptr_t>(&zprx_sampled_spin);
    platform::CodeModule module;
    ASSERT_TRUE(platform::findCodeModule(pc, module));
    EXPECT_LE(module.base, pc);
    EXPECT_GT(module.end, pc);
    EXPECT_EQ(platform::executablePath(), module.path);
    EXPECT_TRUE(inSpin(pc + 1));
}

}  // namespace

// A function of internal linkage in a namespace, as generated code has them.
namespace sampled {
static __attribute__((noinline)) int twice(int v) { return v * 2; }
}  // namespace sampled

namespace {

TEST(Symbols, NameAFunctionOfInternalLinkageInItsNamespace) {
    const auto pc = reinterpret_cast<std::uintptr_t>(&sampled::twice);
    // Called with a value the compiler cannot know, so that the function is neither folded
    // nor cloned; the result must not depend on what the other tests of the program left.
    volatile int two = 2;
    EXPECT_EQ(sampled::twice(two), 4);
    platform::CodeModule module;
    ASSERT_TRUE(platform::findCodeModule(pc, module));
    char name[256];
    ASSERT_TRUE(platform::findSymbolName(module, pc, name, sizeof name));
    EXPECT_STREQ(name, "sampled::twice");
}

}  // namespace
