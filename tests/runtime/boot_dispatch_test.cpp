// The indirect-call table, rt::Ctx::call and REL linking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "boot_fixture.h"
#include "common/stdout_to_stderr.h"
#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/gx/calls.h"

namespace {

using namespace rt;
using boot_fixture::g_calls;

// The tests only compare these two by address and never call them, so empty bodies do; the second
// one shows that a slot was overwritten.
void fnX(Ctx&) {}
void fnY(Ctx&) {}

struct Dispatch : ::testing::Test {
    void SetUp() override {
        boot_fixture::install();
        registerDolFunctions();
    }
};

TEST_F(Dispatch, AddressFormsShareASlot) {
    dispatchSet(0x80903100, fnX);
    // Each later form differs from the first only in bits the lookup ignores: the top bits (0xC0,
    // 0x00), bit 1 (the final 2) or bit 25 (0x82 instead of 0x80).
    for (u32 a : {0x80903100u, 0xC0903100u, 0x00903100u, 0x80903102u, 0x82903100u})
        EXPECT_EQ(dispatchLookup(a), fnX) << std::hex << a;
    // Slots are one word apart, so the next word has its own, still empty entry.
    EXPECT_EQ(dispatchLookup(0x80903104), nullptr);
    EXPECT_EQ(dispatchLookup(0x80A00000), nullptr);   // a page nothing was set in
    dispatchSet(0xC0903100, fnY);
    EXPECT_EQ(dispatchLookup(0x80903100), fnY);
}

TEST_F(Dispatch, CallRunsTheEntryOnTheContext) {
    Ctx c;
    c.r[3] = 1;
    c.r[4] = 2;
    c.lr = 0x80001234;
    c.call(0x80003100);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "A r3=1 r4=2");
    // The log shows r3 as it was on entry, while 0xA is what the callee left behind: it works on
    // the caller's context itself, not on a copy.
    EXPECT_EQ(c.r[3], 0xAu);
    EXPECT_EQ(c.lr, 0x80001234u);   // the link register is not touched
}

TEST_F(Dispatch, FatalCalls) {
    Ctx c;
    c.lr = 0x80001234;
    c.r[3] = 5;
    c.r[12] = 12;
    // The death test matches its pattern against the child's stderr only, so the redirect has to
    // run before the call that ends the process.
    EXPECT_EXIT((stdoutToStderr(), c.call(0x80003104)), ::testing::ExitedWithCode(1),
                "FATAL: call to 80003104: no function starts there \\(lr=80001234\\)");
    EXPECT_EXIT((stdoutToStderr(), c.call(0)), ::testing::ExitedWithCode(1),
                "FATAL: call to null \\(lr=80001234 r3=00000005 r12=0000000C\\)");
}

TEST_F(Dispatch, DrawDispatchCallsCarryACallSiteTag) {
    // Calls are tagged while their target equals the address held in this guest word. The tag
    // pairs the 9 from r3 with a count that restarts at gxCallsFrameReset: 0, 1, then 0 again.
    // Once the word is zero, the same target runs untagged.
    wr32(0x803ADA48, 0x80003120);
    Ctx c;
    c.r[3] = 9;
    c.call(0x80003120);
    c.call(0x80003120);
    gxCallsFrameReset();
    c.call(0x80003120);
    wr32(0x803ADA48, 0);
    c.call(0x80003120);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B tag 9 0", "B tag 9 1", "B tag 9 0", "B"}));
    EXPECT_EQ(gxCurrentCallTag(), nullptr);
}

// Many threads filling slots of the same new pages at once lose none of them.
TEST_F(Dispatch, ConcurrentWritersOfOneNewPageLoseNoSlot) {
    constexpr u32 kThreads = 16, kPages = 32;
    for (u32 page = 0; page < kPages; ++page) {
        // A page spans 0x1000 guest bytes, that is 1024 slots of 4 bytes. Only the first writes to
        // a page can race to create it, so the test repeats on 32 fresh ones.
        u32 base = 0x81000000 + page * 0x1000;
        std::vector<std::thread> threads;
        for (u32 t = 0; t < kThreads; ++t)
            threads.emplace_back([=] {
                // Thread 3, for example, fills slots 3, 19, 35 and so on, so neighbouring slots
                // come from different threads and no slot is written twice.
                for (u32 slot = t; slot < 1024; slot += kThreads) dispatchSet(base + 4 * slot, fnX);
            });
        for (auto& t : threads) t.join();
        for (u32 slot = 0; slot < 1024; ++slot) ASSERT_EQ(dispatchLookup(base + 4 * slot), fnX) << page << " " << slot;
    }
}

// Lives at namespace scope because observe has no fixture to write to; RelLink::SetUp must empty
// it or records leak between tests.
std::vector<std::pair<u32, bool>> s_observed;
void observe(u32 id, bool linked) { s_observed.push_back({id, linked}); }

struct RelLink : Dispatch {
    void SetUp() override {
        Dispatch::SetUp();
        s_observed.clear();
        g_relLinkObserver = observe;
        // Clears the 32 section bases of module 5; sections whose base stays zero are left out of
        // the link message.
        std::memset(g_relBasePtr[5], 0, sizeof(u32) * 32);
    }
    // The observer, environment variables and flags are process-wide, so they are reset here to
    // keep them from affecting later tests.
    void TearDown() override {
        g_relLinkObserver = nullptr;
        platform::unsetEnv("ZPR_STOP_ON_UNLINK");
        platform::unsetEnv("ZPR_TRACE_AFTER_UNLINK");
        g_stopRequested = false;
        g_traceBudget = 0;
    }
};

TEST_F(RelLink, LinkRegistersTheSectionsAndTellsTheObserver) {
    g_relBasePtr[5][1] = 0x80500000;
    g_relBasePtr[5][2] = 0x80600000;
    g_relBasePtr[5][25] = 0x80700000;   // sections 20 to 31 are never listed
    u64 frame = gxFrameCount();
    testing::internal::CaptureStdout();
    relLink(5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[rel] linked module 5 (five.rel): 2 functions at frame " + std::to_string(frame) +
                       ", sections 1@80500000 2@80600000\n");
    Ctx c;
    // The target is section 1's base plus 0x10: linking turns section offsets into addresses using
    // the bases set above.
    c.call(0x80500010);
    c.call(0x80600020);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"rel one", "rel two"}));
    EXPECT_TRUE(g_relLinked[5]);
    // The stored frame is one higher than the frame printed in the message.
    EXPECT_EQ(g_relLinkFrame[5], frame + 1);
    EXPECT_EQ(s_observed, (std::vector<std::pair<u32, bool>>{{5, true}}));

    testing::internal::CaptureStdout();
    relUnlink(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[rel] unlinked module 5 (five.rel)\n");
    EXPECT_FALSE(g_relLinked[5]);
    EXPECT_EQ(s_observed.back(), (std::pair<u32, bool>{5, false}));

    // Linked again elsewhere: the new addresses work and the old ones still reach the old code.
    g_relBasePtr[5][1] = 0x80510000;
    g_relBasePtr[5][2] = 0x80610000;
    testing::internal::CaptureStdout();
    relLink(5);
    testing::internal::GetCapturedStdout();
    g_calls.clear();
    c.call(0x80510010);
    c.call(0x80500010);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"rel one", "rel one"}));
}

TEST_F(RelLink, UnlinkSwitches) {
    // The stop value is a module id: unlinking 8 leaves the flag false, unlinking 7 raises it. The
    // trace value is a budget, loaded already by the unlink of 8.
    platform::setEnv("ZPR_STOP_ON_UNLINK", "7");
    platform::setEnv("ZPR_TRACE_AFTER_UNLINK", "3");
    testing::internal::CaptureStdout();
    relUnlink(8);   // no row: silent
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(g_stopRequested);
    EXPECT_EQ(g_traceBudget, 3);
    // The observer is told even about a module that prints nothing.
    EXPECT_EQ(s_observed, (std::vector<std::pair<u32, bool>>{{8, false}}));
    testing::internal::CaptureStdout();
    relUnlink(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[rel] unlinked module 7 (seven.rel)\n");
    EXPECT_TRUE(g_stopRequested);
}

TEST_F(RelLink, LinkOfAModuleWithoutCodeIsFatal) {
    EXPECT_EXIT((stdoutToStderr(), relLink(9)), ::testing::ExitedWithCode(1), "FATAL: OSLink: no recompiled code for REL module 9");
}

}  // namespace
