// The host handler registry, its installation, the SDK names and guest calls; the OS
// handlers of boot.
#include <gtest/gtest.h>

#include <cstring>

#include "boot_fixture.h"
#include "common/stdout_to_stderr.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/hle.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;
using boot_fixture::g_calls;

void first(Ctx& c) { c.r[3] = 1; }
void second(Ctx& c) { c.r[3] = 2; }
// Multiplying after the call makes the order visible: 4 becomes 5 in the original and then 50
// here, where the other order would give 41.
void addsToOriginal(Ctx& c) {
    callOriginal(c, "HookedFn");
    c.r[3] *= 10;
}

struct Hle : ::testing::Test {
    void SetUp() override {
        boot_fixture::install();
        registerDolFunctions();
    }
};

// install() does not empty the handler registry, so registrations last into later tests. This test
// uses names of its own for that reason.
TEST_F(Hle, LaterRegistrationReplacesEarlier) {
    hleRegister("TestTwice", first);
    hleRegister("TestTwice", second);
    EXPECT_EQ(hleLookup("TestTwice"), second);
    EXPECT_EQ(hleLookup("NeverRegistered"), nullptr);
}

TEST_F(Hle, StaticRegistrationsOfTheOsHandlers) {
    for (const char* name : {"OSReport", "OSResetSystem", "OSDisableInterrupts", "OSEnableInterrupts", "OSRestoreInterrupts"})
        EXPECT_NE(hleLookup(name), nullptr) << name;
}

TEST_F(Hle, InstallFillsNamedHooksWarnsAndCounts) {
    hleRegister("HookedFn", addsToOriginal);
    testing::internal::CaptureStdout();
    // Of the four rows, HookedFn and OSReport have both a name and a handler. The row without a
    // name and NoHandler stay null but still count towards the 4.
    hleInstall();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_game->hooks[0], addsToOriginal);
    EXPECT_EQ(g_game->hooks[1], nullptr);            // a row without a name
    EXPECT_EQ(g_game->hooks[2], hleLookup("OSReport"));
    EXPECT_EQ(g_game->hooks[3], nullptr);            // no handler: the translated original runs
    // The hooked function's slot sends its entry to the hook; OSReport has no translated slot here.
    EXPECT_EQ(std::vector<u8>(g_game->fnEntry, g_game->fnEntry + 3), (std::vector<u8>{0, 0, kEntryHook}));
    EXPECT_NE(out.find("[hle] warning: OSResetSystem is registered but not named in this executable\n"), std::string::npos);
    // The space after the name keeps a longer name that starts the same way from matching.
    EXPECT_EQ(out.find("warning: OSReport "), std::string::npos);
    EXPECT_EQ(out.find("warning: HookedFn "), std::string::npos);
    EXPECT_NE(out.find("[hle] 2 of 4 named functions replaced by host code\n"), std::string::npos) << out;
    // Warnings come in the registry's order, before the count.
    EXPECT_LT(out.find("OSDisableInterrupts"), out.find("OSResetSystem"));
    EXPECT_LT(out.find("warning"), out.find("named functions replaced"));

    Ctx c;
    c.r[3] = 4;
    g_game->hooks[0](c);
    EXPECT_EQ(c.r[3], 50u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"HookedFn_orig"});
}

// The original's own function has no entry test: an override of the hooked function (a mod's, or
// the interpreter for a patched word) runs when a hook calls the original.
TEST_F(Hle, CallOriginalRunsAnOverrideOfTheOriginal) {
    hleRegister("HookedFn", addsToOriginal);
    hleInstall();
    // The override sets r3 to 7 instead of running the original, and the hook then multiplies it
    // to 70. The hook is called directly, so the override can only be reached through
    // callOriginal().
    ASSERT_TRUE(setOverride(0, 0x80003140, [](Ctx& c, u32 addr) {
        g_calls.push_back("override " + std::to_string(addr)), c.r[3] = 7;
    }));
    // Slot 2 belongs to 0x80003140. Its flags are separate bits, so the hook and the override can
    // both be marked.
    EXPECT_EQ(g_game->fnEntry[2], kEntryHook | kEntryOverride);
    Ctx c;
    g_game->hooks[0](c);
    EXPECT_EQ(c.r[3], 70u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"override " + std::to_string(0x80003140)});
    removeOverride(0, 0x80003140);
    EXPECT_EQ(g_game->fnEntry[2], kEntryHook);  // the other flags stay
    g_calls.clear();
    c.r[3] = 4;
    g_game->hooks[0](c);
    EXPECT_EQ(c.r[3], 50u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"HookedFn_orig"});
}

TEST_F(Hle, CallOriginalOfANameOutsideTheHookTableIsFatal) {
    // A registered handler is not enough: the original is found through the module's hook table,
    // which has no row for this name.
    hleRegister("RegisteredOnly", first);
    Ctx c;
    EXPECT_EXIT((stdoutToStderr(), callOriginal(c, "RegisteredOnly")), ::testing::ExitedWithCode(1),
                "FATAL: callOriginal: RegisteredOnly is not a hooked function");
}

TEST_F(Hle, MissingHostImplementationIsFatal) {
    Ctx c;
    c.lr = 0x80004444;
    // The message is matched as a regular expression, so its parentheses are escaped.
    EXPECT_EXIT((stdoutToStderr(), hleMissing("HookedFn", 0x80003140, c)), ::testing::ExitedWithCode(1),
                "FATAL: no host implementation of HookedFn \\(80003140\\), lr=80004444");
}

TEST_F(Hle, SdkNamesBothWays) {
    EXPECT_EQ(sdkAddress("FuncA"), 0x80003100u);   // the first of two rows
    EXPECT_EQ(sdkAddress("FuncB"), 0x80003120u);
    // An unknown name gives address 0 rather than an error, so a caller has to test for it.
    EXPECT_EQ(sdkAddress("Nowhere"), 0u);
    EXPECT_STREQ(guestName(0x80003160), "FuncA");
    EXPECT_STREQ(guestName(0x80003140), "HookedFn");
    EXPECT_EQ(guestName(0x80003180), nullptr);
    // This address lies inside FuncA, but names are found only by the exact address of a row.
    EXPECT_EQ(guestName(0x80003104), nullptr);
}

TEST_F(Hle, CallGuestPassesArgumentsAndKeepsTheLinkRegister) {
    Ctx c;
    c.lr = 0x80007777;
    c.r[1] = 0x80100000;
    // The arguments go to r3 and r4, and the result is what the guest function leaves in r3. The
    // link register and stack pointer must come back unchanged, because the host handler's own
    // caller still needs them.
    EXPECT_EQ(callGuest(c, 0x80003100, {7, 8}), 0xAu);
    EXPECT_EQ(g_calls, std::vector<std::string>{"A r3=7 r4=8"});
    EXPECT_EQ(c.lr, 0x80007777u);
    EXPECT_EQ(c.r[1], 0x80100000u);
}

TEST_F(Hle, InterruptMaskHandlers) {
    Ctx c;
    // 0x8000 is the external interrupt enable bit; 0x2000 is an unrelated bit that the handlers
    // must keep.
    c.msr = 0x8000 | 0x2000;
    hleLookup("OSDisableInterrupts")(c);
    // The handlers return the former state in r3, so the first disable gives 1 and the second
    // gives 0.
    EXPECT_EQ(c.r[3], 1u);
    EXPECT_EQ(c.msr, 0x2000u);
    hleLookup("OSDisableInterrupts")(c);
    EXPECT_EQ(c.r[3], 0u);
    hleLookup("OSEnableInterrupts")(c);
    EXPECT_EQ(c.r[3], 0u);
    EXPECT_EQ(c.msr, 0xA000u);
    c.r[3] = 0;
    hleLookup("OSRestoreInterrupts")(c);   // restore "off" on a context with EE set
    EXPECT_EQ(c.r[3], 1u);
    EXPECT_EQ(c.msr, 0x2000u);
    // Any nonzero argument means on, not just 1. The result is again the state from before the
    // call.
    c.r[3] = 5;
    hleLookup("OSRestoreInterrupts")(c);
    EXPECT_EQ(c.r[3], 0u);
    EXPECT_EQ(c.msr, 0xA000u);
}

TEST_F(Hle, ReportFormatsFromTheGuestAndResetEndsTheRun) {
    // Fourteen bytes are the 13 characters of the format and its terminating zero.
    std::memcpy(hostp(0x80200000), "value %d, %s\n", 14);
    std::memcpy(hostp(0x80200100), "text", 5);
    Ctx c;
    c.r[3] = 0x80200000;
    // The guest register is unsigned, and %d must read these bits as a signed number again.
    c.r[4] = static_cast<u32>(-3);
    c.r[5] = 0x80200100;
    testing::internal::CaptureStdout();
    hleLookup("OSReport")(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value -3, text\n");
    // The three arguments come back in the log line, the second as eight hex digits. The run ends
    // with exit code 0, so a guest reset counts as a normal end.
    c.r[3] = 1;
    c.r[4] = 0x1234;
    c.r[5] = 0;
    EXPECT_EXIT((stdoutToStderr(), hleLookup("OSResetSystem")(c)), ::testing::ExitedWithCode(0),
                "\\[os\\] OSResetSystem\\(1, 00001234, 0\\): exiting");
}

}  // namespace
