// The OS host handlers around the SDK's own code: REL linking and unlinking with the
// section-base table and the test switches, the SRAM image, the arena and heap logs, and
// the system reset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "common/stdout_to_stderr.h"
#include "platform/platform.h"
#include "runtime/core/alarm.h"
#include "runtime/core/boot.h"
#include "runtime/core/cpu.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/os_sram.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;

// Checks the OS handlers by what a guest caller and a log reader would see: the result in r3, the
// runtime's module and SRAM state, and the exact text on stdout. The link tests write a module
// header at one fixed guest address, run the guest's link function on it, then inspect the section
// bases, the linked flag and the dispatcher. Guest calls carry a known return address, so log
// lines compare whole. Tests that end the process do so in a child with stdout sent to stderr,
// because gtest matches its pattern there.
constexpr u32 kHeader = 0x80500000;
constexpr u32 kTableOffset = 0x40;
constexpr u32 kCaller = 0x80009990;

// A REL header as the file holds it: the section table and section addresses as offsets
// from the header, which the SDK's linker turns into addresses.
void writeHeader(u32 id, u32 count, bool failing = false) {
    // Clears whatever an earlier header left. Section 0 is never written, so its base reads 0
    // after linking. The longest table used, 33 entries, ends at 0x40 + 8 * 33 = 0x148, inside the
    // cleared 0x200 bytes.
    std::memset(rt::hostp(kHeader), 0, 0x200);
    rt::wr32(kHeader, id);
    rt::wr32(kHeader + 12, count);
    rt::wr32(kHeader + 16, kTableOffset);
    // With this word at 1 the guest's link function returns 0, which is how a test gets a failed
    // link.
    rt::wr32(kHeader + 0x20, failing ? 1 : 0);
    // Entries are 8 bytes apart and bit 0 marks executable code. For count 3, entry 1 at 0x48
    // holds 0x201 and entry 2 at 0x50 holds 0x300.
    for (u32 i = 1; i < count; ++i) rt::wr32(kHeader + kTableOffset + 8 * i, 0x100 * (i + 1) | (i == 1 ? 1 : 0));
}

// Must agree with the offsets in writeHeader once bit 0 is dropped: section 1 is at 0x80500200,
// section 31 at 0x80502000.
u32 sectionBase(u32 i) { return kHeader + 0x100 * (i + 1); }

struct Os : ::testing::Test {
    void SetUp() override { boot(); }
    u32 call(u32 fn, std::initializer_list<u32> args) {
        // The handlers log lr as the caller, so it is set again before each call; expected texts
        // can then contain 80009990.
        rt::g_gameCtx.lr = kCaller;
        return rt::callGuest(rt::g_gameCtx, fn, args);
    }
    std::string capture(u32 fn, std::initializer_list<u32> args, u32* r3 = nullptr) {
        testing::internal::CaptureStdout();
        u32 result = call(fn, args);
        if (r3) *r3 = result;
        return testing::internal::GetCapturedStdout();
    }
};

TEST(OsHandlers, AllThirtyNineAreRegistered) {
    const char* names[] = {
        "OSReport", "OSDisableInterrupts", "OSEnableInterrupts", "OSRestoreInterrupts", "SIInit",
        "__OSInitAudioSystem", "__OSInitMemoryProtection", "RealMode", "__OSThreadInit", "OSCreateThread",
        "OSResumeThread", "OSSuspendThread", "OSSleepThread", "OSWakeupThread", "OSExitThread", "OSCancelThread",
        "OSJoinThread", "OSSetThreadPriority", "OSDisableScheduler", "OSEnableScheduler", "__OSReschedule",
        "SelectThread", "UnsetRun", "SetEffectivePriority", "OSSetAlarm", "OSSetPeriodicAlarm", "OSCancelAlarm",
        "__OSInitSram", "__OSLockSram", "__OSLockSramEx", "__OSUnlockSram", "__OSUnlockSramEx", "__OSSyncSram",
        "OSLink", "OSUnlink", "OSSetArenaHi", "OSInitAlloc", "OSCreateHeap", "OSResetSystem",
    };
    for (const char* name : names) EXPECT_EQ(rt::hleRegistry().count(name), 1u) << name;
    // The handlers that do nothing leave r3 as it was.
    for (const char* name : {"SIInit", "__OSInitAudioSystem", "__OSInitMemoryProtection", "RealMode",
                             "__OSReschedule", "SelectThread", "UnsetRun", "SetEffectivePriority"}) {
        // A fresh context with a marker in r3 shows that the handler writes no result; no boot is
        // needed for these.
        Ctx c;
        c.r[3] = 0x1234;
        rt::hleRegistry().at(name)(c);
        EXPECT_EQ(c.r[3], 0x1234u) << name;
    }
}

TEST_F(Os, LinkRecordsTheSectionBasesAndRegistersTheModule) {
    writeHeader(80, 3);
    u32 r3 = 0;
    std::string out = capture(kOSLink, {kHeader}, &r3);
    EXPECT_EQ(r3, 1u);
    EXPECT_EQ(rt::g_relBasePtr[80][0], 0u);
    EXPECT_EQ(rt::g_relBasePtr[80][1], sectionBase(1));   // executable flag cleared
    EXPECT_EQ(rt::g_relBasePtr[80][2], sectionBase(2));
    EXPECT_TRUE(rt::g_relLinked[80].load());
    ASSERT_NE(rt::dispatchLookup(sectionBase(1)), nullptr);
    // The module's code answers with its own id, 0x50 being 80, so this shows that the address
    // leads to module 80 and not just to some function.
    EXPECT_EQ(rt::callGuest(rt::g_gameCtx, sectionBase(1), {}), 0x50u);
    EXPECT_NE(out.find("[rel] linked module 80 (event.rel)"), std::string::npos) << out;
    EXPECT_EQ(out.find("[test]"), std::string::npos);
    EXPECT_EQ(out.find("[rel] module 80 linked from"), std::string::npos);
}

TEST_F(Os, AModuleWith32SectionsIsAccepted) {
    writeHeader(9, 32);
    EXPECT_EQ(call(kOSLink, {kHeader}), 1u);
    // Index 31 is the last one a 32-section module uses, so this covers the upper end of the base
    // table's row.
    EXPECT_EQ(rt::g_relBasePtr[9][31], sectionBase(31));
    EXPECT_EQ(rt::callGuest(rt::g_gameCtx, sectionBase(31) + 0x10, {}), 0x9u);
}

TEST_F(Os, ABadModuleHeaderIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        u32 id, count;
    };
    // Each case breaks one limit by the smallest step: ids end at 255 and section counts at 32.
    // The other value stays valid, so each check is tested alone.
    for (Case k : {Case{256, 3}, Case{9, 33}}) {
        SCOPED_TRACE(k.id);
        writeHeader(k.id, k.count);
        EXPECT_EXIT((stdoutToStderr(), call(kOSLink, {kHeader})), ::testing::ExitedWithCode(1),
                    "FATAL: OSLink: bad module header at 80500000");
    }
}

TEST_F(Os, AFailedSdkLinkChangesNothing) {
    writeHeader(80, 3, true);
    EXPECT_EQ(call(kOSLink, {kHeader}), 0u);
    EXPECT_EQ(rt::g_relBasePtr[80][1], 0u);
    EXPECT_FALSE(rt::g_relLinked[80].load());
    // The section address must stay unknown to the dispatcher too, or a guest call could enter a
    // module that was never linked.
    EXPECT_EQ(rt::dispatchLookup(sectionBase(1)), nullptr);
}

TEST_F(Os, LinkTestSwitches) {
    platform::setEnv("ZPR_EVENT", "12");
    platform::setEnv("ZPR_EVENT_LOG", "1");
    platform::setEnv("ZPR_LINK_STACK", "1");
    rt::wr8(0x801E50D4, 3);
    // Two frames with saved return addresses, then the end of the chain.
    const u32 s0 = 0x80310000, s1 = 0x80310100, s2 = 0x80310200;
    rt::wr32(s0, s1);
    rt::wr32(s1, s2);
    rt::wr32(s1 + 4, 0x80001111);
    rt::wr32(s2, 0);
    rt::wr32(s2 + 4, 0x80002222);
    // The walk starts at r1 but prints no return address for that first frame, so only the words
    // at s1 + 4 and s2 + 4 appear, and the zero at s2 ends it.
    rt::g_gameCtx.r[1] = s0;
    writeHeader(80, 3);
    std::string out = capture(kOSLink, {kHeader});
    EXPECT_NE(out.find("[test] playing event 12\n[test] event list at link: 12 -1 -1 -1 0 0 0 0; flag 3\n"
                       "[rel] module 80 linked from lr 80009990; stack 80001111 80002222\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(rt::rd32(0x801F5958), 12u);
    // These twelve bytes are the three -1 words that follow the event number in the logged list.
    for (u32 a = 0x801F595C; a < 0x801F5968; ++a) EXPECT_EQ(rt::rd8(a), 0xFFu);
    // The event plays once per process; another module only logs its stack.
    rt::wr32(0x801F5958, 0);
    out = capture(kOSLink, {kHeader});
    EXPECT_EQ(out.find("playing event"), std::string::npos);
    EXPECT_EQ(rt::rd32(0x801F5958), 0u);
    writeHeader(9, 32);
    out = capture(kOSLink, {kHeader});
    EXPECT_EQ(out.find("[test]"), std::string::npos);
    EXPECT_NE(out.find("[rel] module 9 linked from lr 80009990; stack 80001111 80002222\n"), std::string::npos);
}

TEST_F(Os, UnlinkTellsTheRuntimeFirstThenRunsTheSdk) {
    writeHeader(80, 3);
    call(kOSLink, {kHeader});
    std::string out = capture(kOSUnlink, {kHeader});
    EXPECT_NE(out.find("[rel] unlinked module 80 (event.rel)"), std::string::npos);
    EXPECT_FALSE(rt::g_relLinked[80].load());
    EXPECT_EQ(rt::rd32(kUnlinkRuns), 1u);
    // An id above 255 only runs the SDK function.
    rt::g_relLinked[44] = true;
    rt::wr32(kHeader, 0x100 | 44);
    u32 r3 = 0;
    out = capture(kOSUnlink, {kHeader}, &r3);
    EXPECT_EQ(r3, 1u);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(rt::g_relLinked[44].load());
    EXPECT_EQ(rt::rd32(kUnlinkRuns), 2u);
}

void checkSramDefaults() {
    // The extended block begins 20 bytes into the same image, so its bytes 38 and 39 are bytes 58
    // and 59 of the whole.
    EXPECT_EQ(rt::g_sramEx, rt::g_sram + 20);
    EXPECT_EQ(rt::rd8(rt::g_sram + 18), 0u);
    EXPECT_EQ(rt::rd8(rt::g_sram + 19), 4u);
    EXPECT_EQ(rt::rd8(rt::g_sramEx + 38), 0xFFu);
    EXPECT_EQ(rt::rd8(rt::g_sramEx + 39), 0xFFu);
}

TEST_F(Os, SramIsTheSdksControlBlockFoundThroughOSGetSoundMode) {
    rt::wr32(kOSGetSoundMode + 4, 0x3C608040);    // lis r3, 0x8040
    rt::wr32(kOSGetSoundMode + 20, 0x3863FFF0);   // addi r3, r3, -16
    testing::internal::CaptureStdout();
    Ctx c;
    // Locking comes first, without an __OSInitSram call in this test, so the lock itself has to
    // provide a filled image.
    hle("__OSLockSram", c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The low half is signed: 0x80400000 - 16 = 0x803FFFF0. Adding it as unsigned 0xFFF0 would
    // give 0x8040FFF0 instead.
    EXPECT_EQ(c.r[3], 0x803FFFF0u);
    EXPECT_EQ(rt::g_sram, 0x803FFFF0u);
    checkSramDefaults();
    hle("__OSLockSramEx", c);
    EXPECT_EQ(c.r[3], 0x80400004u);
    for (const char* name : {"__OSUnlockSram", "__OSUnlockSramEx", "__OSSyncSram"}) {
        c.r[3] = 0;
        hle(name, c);
        EXPECT_EQ(c.r[3], 1u) << name;
    }
}

TEST_F(Os, WithoutAControlBlockSramIsHostMemory) {
    // The top six bits give the opcode, 31 here against 15 for lis, so the address cannot be read
    // from the code and the fallback is used.
    rt::wr32(kOSGetSoundMode + 4, 0x7C0802A6);   // not an add-immediate-shifted
    testing::internal::CaptureStdout();
    Ctx c;
    hle("__OSInitSram", c);
    hle("__OSLockSram", c);
    // Two handlers ran but the notice is expected once, so the second call must reuse the image
    // the first one set up.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[os] SRAM control block not found; SRAM readers outside __OSLockSram see nothing\n");
    EXPECT_GE(c.r[3], 0x81804000u);
    EXPECT_EQ(c.r[3] % 32, 0u);
    checkSramDefaults();
}

TEST_F(Os, ArenaAndHeapCallsAreLogged) {
    EXPECT_EQ(capture(kOSSetArenaHi, {0x81700000}), "[os] OSSetArenaHi(81700000) lr 80009990\n");
    // The third argument is logged as a signed number, so 0xFFFFFFFF shows as -1 while the
    // addresses stay hexadecimal.
    EXPECT_EQ(capture(kOSInitAlloc, {0x80500000, 0x81700000, 0xFFFFFFFF}),
              "[os] OSInitAlloc(80500000, 81700000, -1) lr 80009990\n");
    u32 r3 = 0;
    // The logged line includes the result, so it can only be written after the SDK function has
    // returned; r3 must still carry that same 3.
    EXPECT_EQ(capture(kOSCreateHeap, {0x80500000, 0x80600000}, &r3),
              "[os] OSCreateHeap(80500000, 80600000) -> 3 lr 80009990\n");
    EXPECT_EQ(r3, 3u);
}

TEST_F(Os, ResetEndsTheProcessWithCode0EvenWithAnAlarmArmed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto reset = [] {
        stdoutToStderr();
        // The alarm is due at once and then every millisecond, and its handler is the spinning
        // guest loop, so it can interfere while the reset runs.
        rt::sched::setAlarm(0x80007000, rt::timebaseNow(), rt::kTimebaseHz / 1000, kSpinFor);
        Ctx c;
        c.r[3] = 1;
        c.r[4] = 0x80000000;
        c.r[5] = 0;
        rt::hleRegistry().at("OSResetSystem")(c);
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(reset(), ::testing::ExitedWithCode(0), "\\[os\\] OSResetSystem\\(1, 80000000, 0\\): exiting");
    // A reset held up by the alarm would spin for ever; the bound leaves room for starting
    // the child process under wine on a loaded machine, which alone has taken over 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
