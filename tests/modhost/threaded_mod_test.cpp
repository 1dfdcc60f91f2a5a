#include <gtest/gtest.h>

#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "runtime_standin.h"

namespace {

using mh::u32;

// The threads of a controlled mod meeting on kernel32's primitives; each export reports what
// its threads saw.
struct ModHostThreadedMod : testing::Test {
    mh::GuestLock held;
    mh::Host& h = mh::host();
    const mh::Module* mod = nullptr;
    void SetUp() override {
        h.modName = "Threads";
        mod = h.loadDll(std::string(MODHOST_DLLS) + "/threads.dll");
        ASSERT_NE(mod, nullptr);
    }
    u32 run(const char* name, std::initializer_list<u32> args = {}) { return h.cpu.call(mod->exports.at(name), args); }
};

TEST_F(ModHostThreadedMod, EightThreadsCountExactlyUnderACriticalSection) {
    EXPECT_EQ(run("stress", {3000}), 8u * 3000);
    EXPECT_EQ(modhost_test::countLogged("stopped"), 0);
}

TEST_F(ModHostThreadedMod, OneSetOfAnAutoResetEventWakesExactlyOneOfTwoWaiters) {
    EXPECT_EQ(run("eventWakesOne"), 12u);   // one woken by the first set, both by the second
}

TEST_F(ModHostThreadedMod, AWaitForAllNeedsBothSemaphores) {
    EXPECT_EQ(run("waitAllSemaphores"), 40u);
}

TEST_F(ModHostThreadedMod, OneWakeOfAConditionVariableWakesAllThreeWaiters) {
    EXPECT_EQ(run("conditionWakesAll"), 3u);
}

}  // namespace
