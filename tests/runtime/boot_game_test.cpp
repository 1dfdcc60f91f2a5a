// Accepting a module record, the game thread's body, interrupt service on an empty queue,
// the host arena and the override entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "boot_fixture.h"
#include "common/stdout_to_stderr.h"
#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/irq.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;
using boot_fixture::g_calls;

struct Game : ::testing::Test {
    // install() comes first because it creates the record and tables that registration reads.
    void SetUp() override {
        boot_fixture::install();
        registerDolFunctions();
    }
};

// Neither refusal may replace the current module, so g_game is compared with its value from
// before.
TEST_F(Game, RefusesANullRecordAndAnotherAbi) {
    GameModule* before = g_game;
    EXPECT_FALSE(acceptGameModule(nullptr));
    GameModule other{};
    other.abi = kGameAbi + 1;
    EXPECT_FALSE(acceptGameModule(&other));
    EXPECT_EQ(g_game, before);
}

// Each field the runtime reads, missing or out of bounds in an otherwise sound record.
TEST_F(Game, RefusesARecordWithAFieldMissing) {
    GameModule* before = g_game;
    const GameModule sound = *before;
    RelModuleCode unnamed[] = {{5, nullptr, nullptr, 0, 0}};
    // Two functions from the last slot on would take slots 5 and 6, while the flag table ends at
    // slot 5.
    RelModuleCode pastSlots[] = {{5, "five.rel", sound.relModules[0].funcs, 2, sound.fnSlotCount - 1}};
    struct Case {
        const char* what;
        void (*damage)(GameModule&);
    } cases[] = {
        {"mem", [](GameModule& m) { m.mem = nullptr; }},
        {"irqPending", [](GameModule& m) { m.irqPending = nullptr; }},
        {"traceOn", [](GameModule& m) { m.traceOn = nullptr; }},
        {"relBase", [](GameModule& m) { m.relBase = nullptr; }},
        {"gxPipe", [](GameModule& m) { m.gxPipe = nullptr; }},
        {"dolFuncs", [](GameModule& m) { m.dolFuncs = nullptr; }},
        {"dolNames", [](GameModule& m) { m.dolNames = nullptr; }},
        {"hookTable", [](GameModule& m) { m.hookTable = nullptr; }},
        {"hooks", [](GameModule& m) { m.hooks = nullptr; }},
        {"relModules", [](GameModule& m) { m.relModules = nullptr; }},
        {"fnEntry", [](GameModule& m) { m.fnEntry = nullptr; }},
        {"patchPoints", [](GameModule& m) { m.patchPoints = nullptr, m.patchPointCount = 1; }},
        {"more main.dol functions than slots", [](GameModule& m) { m.dolFuncCount = m.fnSlotCount + 1; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so a refusal can only come from the one field it
        // changed.
        GameModule m = sound;
        c.damage(m);
        EXPECT_FALSE(acceptGameModule(&m)) << c.what;
    }
    GameModule m = sound;
    m.relModules = unnamed, m.relModuleCount = 1;
    EXPECT_FALSE(acceptGameModule(&m)) << "REL row without a file name";
    // relModuleCount is still 1 from the case before.
    m.relModules = pastSlots;
    EXPECT_FALSE(acceptGameModule(&m)) << "REL slots past the flag table";
    EXPECT_EQ(g_game, before);
    m = sound;
    m.patchPoints = nullptr, m.patchPointCount = 0;   // an empty table may be missing
    EXPECT_TRUE(acceptGameModule(&m));
    // The successful accept left g_game pointing at the local m, so the fixture's record has to go
    // back before m leaves scope.
    ASSERT_TRUE(acceptGameModule(before));
}

// The runtime reaches the module-owned words through global pointers. Accepting another module
// must copy the current values into that module's words and then move the pointers to them, or an
// interrupt, a trace setting or pipe bytes from before the load would be lost.
TEST_F(Game, AcceptingCarriesTheRuntimeWordsIntoTheModule) {
    GameModule* fixture = g_game;
    u8* mem = nullptr;
    volatile u32 pending = 0;
    bool trace = false;
    // Static storage starts zeroed and keeps this 32 KiB table off the stack.
    static u32 relBase[256][32];
    GxPipe pipe = {};
    GameModule other = *fixture;
    other.mem = &mem;
    other.irqPending = &pending;
    other.traceOn = &trace;
    other.relBase = relBase;
    other.gxPipe = &pipe;
    u8 input[8];
    void (*const reached)(u8*) = [](u8*) {};
    *g_gxPipePtr = {input + 3, input + 7, nullptr, nullptr, reached};   // bytes the pipe's stores appended so far
    *g_irqPendingPtr = 1;
    *g_traceOnPtr = true;   // as "--trace" sets it before the module loads
    // A flag table of its own keeps the trace flags out of the fixture's and lets the whole table
    // be compared.
    std::vector<u8> entries(other.fnSlotCount);
    other.fnEntry = entries.data();
    ASSERT_TRUE(acceptGameModule(&other));
    EXPECT_EQ(g_game, &other);
    EXPECT_EQ(pending, 1u);
    EXPECT_TRUE(trace);
    // Every main.dol function traces its entry; REL functions do not.
    std::vector<u8> traced(other.fnSlotCount, 0);
    // With three main.dol functions and six slots, slots 0 to 2 carry the trace flag and the REL
    // slots 3 to 5 stay 0.
    std::fill(traced.begin(), traced.begin() + other.dolFuncCount, kEntryTrace);
    EXPECT_EQ(entries, traced);
    // Switching the trace rewrites the entry flags as well as the word, so both are checked.
    setTraceOn(false);
    EXPECT_EQ(entries, std::vector<u8>(other.fnSlotCount, 0));
    EXPECT_FALSE(trace);
    setTraceOn(true);
    EXPECT_EQ(g_irqPendingPtr, &pending);
    EXPECT_EQ(g_traceOnPtr, &trace);
    EXPECT_EQ(g_relBasePtr, relBase);
    EXPECT_EQ(g_gxPipePtr, &pipe);
    EXPECT_EQ(pipe.at, input + 3);
    EXPECT_EQ(pipe.wake, input + 7);
    EXPECT_EQ(pipe.reached, reached);
    // The guest memory pointer is not checked after accepting; this separate call is what puts it
    // into the module's own word.
    setModuleMem();
    EXPECT_EQ(mem, g_mem);
    // Back to the fixture's record, with its words cleared.
    *g_irqPendingPtr = 0;
    *g_traceOnPtr = false;
    *g_gxPipePtr = {};
    // This must run before the locals go out of scope, since the global pointers still lead to
    // them. The words were cleared first because accepting carries their current values along,
    // this time into the fixture.
    ASSERT_TRUE(acceptGameModule(fixture));
    EXPECT_FALSE(traceOnNow());
}

TEST_F(Game, GameThreadClearsMsrAndCallsTheEntryThroughDispatch) {
    // The address is that of fnB, which logs a plain "B" when no GX call tag is current.
    g_bootEntry = 0x80003120;
    g_gameCtx.msr = 0x8000;
    testing::internal::CaptureStdout();
    gameThreadMain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[boot] __start returned\n");
    EXPECT_EQ(g_gameCtx.msr, 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"B"});
}

TEST_F(Game, ServiceOfAnEmptyQueueClearsThePendingWord) {
    Ctx c;
    *g_irqPendingPtr = 1;
    c.msr = 0;
    service_irq(c);   // external interrupts off: nothing happens
    EXPECT_EQ(*g_irqPendingPtr, 1u);
    // 0x8000 is the external interrupt enable bit of the MSR.
    c.msr = 0x8000;
    service_irq(c);
    EXPECT_EQ(*g_irqPendingPtr, 0u);
}

TEST_F(Game, HostArena) {
    g_hleNext = kHleArenaStart;
    // Each block starts at the next multiple of its alignment. The first ends at 0x81804010, so
    // the second moves up to 0x81804020 and ends at 0x81804024; the third needs only 8-byte
    // alignment and starts at 0x81804028.
    u32 a = hleAlloc(16, 32);
    EXPECT_EQ(a, 0x81804000u);
    u32 b = hleAlloc(4, 32);
    EXPECT_EQ(b, 0x81804020u);
    // Dirties the place where the fourth block will land. The third ends at 0x81804030 and must
    // leave these bytes alone; the fourth must clear them.
    std::memset(hostp(0x81804040), 0xEE, 8);
    u32 c = hleAlloc(8, 8);
    EXPECT_EQ(c, 0x81804028u);
    EXPECT_EQ(rd32(0x81804040), 0xEEEEEEEEu);
    u32 d = hleAlloc(8, 64);
    EXPECT_EQ(d, 0x81804040u);
    EXPECT_EQ(rd32(d), 0u);   // handed out zeroed
    // Asks for one byte more than is left, with alignment 1 so that no padding blurs the limit.
    // The exit happens in a child process, so g_hleNext here is unchanged for the next call.
    EXPECT_EXIT((stdoutToStderr(), hleAlloc(kHleArenaEnd - g_hleNext + 1, 1)), ::testing::ExitedWithCode(1),
                "FATAL: hleAlloc: out of HLE memory");
    hleAlloc(kHleArenaEnd - g_hleNext, 1);   // exactly to the end is fine
    EXPECT_EQ(g_hleNext.load(), kHleArenaEnd);
}

TEST_F(Game, SlotsOfMainDolAndLinkedRelModules) {
    u32 addr, body, end;
    ASSERT_TRUE(slotFunction(1, addr, body, end));
    EXPECT_EQ(addr, 0x80003120u);
    EXPECT_EQ(end, 0x80003140u);
    // Slot 4 is the second row of module 5, whose slots start at 3. Its table address is tagged
    // with section 2 in the top byte and offset 0x20 below, so it has no guest address until the
    // module is linked.
    g_relLinked[5] = false;
    EXPECT_FALSE(slotFunction(4, addr, body, end));   // module 5's second function, not linked
    // Section 2 gets base 0x80600000, which turns offsets 0x20 and 0x60 into 0x80600020 and
    // 0x80600060.
    g_relBasePtr[5][2] = 0x80600000;
    g_relLinked[5] = true;
    ASSERT_TRUE(slotFunction(4, addr, body, end));
    EXPECT_EQ(addr, 0x80600020u);
    EXPECT_EQ(body, 0x80600020u);
    EXPECT_EQ(end, 0x80600060u);
    g_relLinked[5] = false;
    // Slots run from 0 to 5, so 6 is the first one past the end.
    EXPECT_FALSE(slotFunction(6, addr, body, end));
    Ctx ctx;
    EXPECT_EXIT((stdoutToStderr(), runOverride(ctx, 6)), ::testing::ExitedWithCode(1),
                "FATAL: override slot 6: no such function loaded");
}

}  // namespace
