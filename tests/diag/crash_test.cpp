// Crash and abort reports: each case crashes a child process (a death test) and reads what
// the report printed. Guest code comes from a recompiled test program whose module the test
// process loads as the game.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "common/stdout_to_stderr.h"
#include "modules.h"
#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/core/crash.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"
#include "runtime/core/stall.h"

namespace {

using rt::u32;

constexpr u32 kPage = 0x80400000;
constexpr u32 kStackTop = 0x81700000;

// The recompiled module as the game, guest memory and its function table, and the handlers.
void loadFaultsGame() {
    void* lib = platform::loadLibrary(FAULTS_MODULE);
    ASSERT_NE(lib, nullptr);
    auto entry = reinterpret_cast<rt::GameModule* (*)()>(platform::findSymbol(lib, rt::kModuleEntry));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(rt::acceptGameModule(entry()));
    ASSERT_TRUE(rt::allocGuestMemory());
    rt::setModuleMem();
    rt::registerDolFunctions();
    rt::installCrashHandlers();
}

u32 guestFunction(const char* name) {
    for (u32 i = 0; i < rt::g_game->dolNameCount; ++i)
        if (std::strcmp(rt::g_game->dolNames[i].name, name) == 0) return rt::g_game->dolNames[i].addr;
    ADD_FAILURE() << name << " is not in the names table";
    return 0;
}

void callGuest(u32 addr, u32 r3, u32 r4) {
    static rt::Ctx c;
    c.r[1] = kStackTop;
    c.r[3] = r3;
    c.r[4] = r4;
    c.call(addr);
}

// Death tests match what the child writes to standard error; the reports go to standard output.
void reportToStderr() { stdoutToStderr(); }

// How a crash is named and ends on each system, and the file names of the module and of this
// program (on Windows it is named as the runtime, whose exports the module imports).
#if defined(_WIN32)
#define CRASH_NAME "EXCEPTION_ACCESS_VIOLATION \\(0xC0000005\\) \\(signal 11\\)"
#define GAME_FILE "zprx_game\\.dll"
#define PROGRAM_FILE "zprx\\.exe"
#define ABORT_FRAME "  msvcrt\\.dll\\+[0-9A-F]+ abort\n"
#define ANONYMOUS "`anonymous namespace'"
const auto kCrashed = testing::ExitedWithCode(static_cast<int>(0xC0000005u));
#else
#define CRASH_NAME "SIGSEGV \\(signal 11\\)"
#define GAME_FILE "zprx_game\\.so"
#define PROGRAM_FILE "diag_crash_test"
#define ABORT_FRAME "  libc\\.so\\.6\\+[0-9A-F]+ abort\n"
#define ANONYMOUS "\\(anonymous namespace\\)"
const auto kCrashed = testing::KilledBySignal(SIGSEGV);
#endif

// An address the compiler cannot see through, so the store stays a plain store.
volatile int* volatile g_badPointer = reinterpret_cast<volatile int*>(16);
__attribute__((noinline)) void faultInRuntimeCode() { *g_badPointer = 1; }

// A report that holds a match of the regular expression (ECMAScript's: GoogleTest's own on
// Windows has no bracket expressions).
class ReportMatcher : public testing::MatcherInterface<const std::string&> {
  public:
    explicit ReportMatcher(std::string re) : re_(std::move(re)) {}
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
        return std::regex_search(text, std::regex(re_));
    }
    void DescribeTo(std::ostream* os) const override { *os << "holds a match of " << re_; }

  private:
    std::string re_;
};
testing::Matcher<const std::string&> reportMatches(std::string re) {
    return testing::MakeMatcher(new ReportMatcher(std::move(re)));
}

class CrashReport : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CrashReport, WriteToProtectedGuestPageNamesTheGuestFunction) {
    EXPECT_EXIT(
        {
            reportToStderr();
            loadFaultsGame();
            rt::protectGuestPages(kPage & rt::kHostMemMask, platform::pageSize(), false);
            callGuest(guestFunction("pokeWord"), kPage + 0x10, 7);
        },
        kCrashed,
        reportMatches("CRASH: " CRASH_NAME " at 0x[0-9a-f]+ \\([^)]*" GAME_FILE "\\+[0-9A-F]+\\), writing [0-9A-F]+ "
        "\\(guest memory\\)\n  in rt::f_[0-9A-F]{8} \\(pokeWord\\)\nhost stack:\n  " GAME_FILE "\\+[0-9A-F]+ "
        "rt::f_[0-9A-F]{8} \\(pokeWord\\)"));
}

TEST_F(CrashReport, ReadOutsideGuestMemoryHasNoGuestSuffix) {
    EXPECT_EXIT(
        {
            reportToStderr();
            rt::installCrashHandlers();
            // Address 8, in the unmapped first page: a null pointer's load would be undefined
            // behaviour that a sanitized build stops at before the fault.
            volatile std::uintptr_t address = 8;
            std::fprintf(stderr, "%d\n", *reinterpret_cast<volatile int*>(address));
        },
        kCrashed, reportMatches("CRASH: " CRASH_NAME " .*, reading 8\n"));
}

// A host access into the guest's address space where no memory is mapped (the hardware
// registers' range here) names the guest address.
TEST_F(CrashReport, ReadOfUnmappedGuestAddressNamesIt) {
    EXPECT_EXIT(
        {
            reportToStderr();
            ASSERT_TRUE(rt::allocGuestMemory());
            rt::installCrashHandlers();
            volatile rt::u8* unmapped = rt::g_mem + 0xCD001230u;
            std::fprintf(stderr, "%d\n", *unmapped);
        },
        kCrashed, reportMatches("CRASH: " CRASH_NAME " .*, reading [0-9A-F]+ \\(unmapped guest address CD001230\\)\n"));
}

TEST_F(CrashReport, FaultInTheRuntimeNamesTheRuntimeFunction) {
    EXPECT_EXIT(
        {
            reportToStderr();
            rt::installCrashHandlers();
            faultInRuntimeCode();
        },
        kCrashed,
        reportMatches("writing 10\n  in " ANONYMOUS "::faultInRuntimeCode\nhost stack:\n  " PROGRAM_FILE "\\+[0-9A-F]+ "
        ANONYMOUS "::faultInRuntimeCode\n  " PROGRAM_FILE "\\+[0-9A-F]+ "));
}

TEST_F(CrashReport, ReportIsInTheLogFileWithTimePrefixes) {
    const std::string path = testing::TempDir() + "crash_report_zprx.log";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
            rt::logOpen(path.c_str());
            rt::logPrintf("[boot] before the crash\n");
            rt::installCrashHandlers();
            faultInRuntimeCode();
        },
        kCrashed, "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(std::regex_search(text.str(), std::regex("^00:00\\.000 \\[boot\\] before the crash\n[0-9]{2}:[0-9.]{6} \n"
                                                         "[0-9]{2}:[0-9.]{6} CRASH: " CRASH_NAME " at 0x[0-9a-f]+ "
                                                         "\\([^)]+" PROGRAM_FILE "\\+[0-9A-F]+\\), writing 10\n"
                                                         "[0-9]{2}:[0-9.]{6}   in " ANONYMOUS "::faultInRuntimeCode\n")))
        << text.str();
}

TEST_F(CrashReport, FaultWhileHoldingTheRuntimesLocksStillReports) {
    EXPECT_EXIT(
        {
            reportToStderr();
            rt::installCrashHandlers();
            rt::sched::g_mutex.lock();
            rt::g_traceMutex.lock();
            rt::g_logMutex.lock();
            faultInRuntimeCode();
        },
        kCrashed,
        reportMatches("CRASH: " CRASH_NAME " [\\s\\S]*faultInRuntimeCode\n[\\s\\S]*\\[watch\\] trace list busy; recent guest functions left out\n"
        "\\[sched\\] scheduler busy; its state is left out\n"));
}

TEST_F(CrashReport, StackOverflowInAGuestThreadIsReported) {
#if defined(_WIN32)
    GTEST_SKIP() << "wine 8.0 ends a thread whose stack overflows without raising the exception to report";
#endif
    EXPECT_EXIT(
        {
            reportToStderr();
            loadFaultsGame();
            u32 recurse = guestFunction("recurse");
            std::thread([recurse] {
                rt::registerGuestThread();
                callGuest(recurse, 0, 0);
            }).join();
        },
        kCrashed,
        reportMatches("CRASH: " CRASH_NAME " .*, writing [0-9A-F]+ \\(stack overflow\\)\n  in rt::f_[0-9A-F]{8}(_orig|_in|_in_rest|_in_own|_in_own_rest)? \\(recurse\\)\nhost stack:\n(  " GAME_FILE "\\+[0-9A-F]+ "
        "rt::f_[0-9A-F]{8}(_orig|_in|_in_rest|_in_own|_in_own_rest)? \\(recurse\\)\n)+"));
}

TEST_F(CrashReport, AbortEndsWithCodeThreeAndTheHostStack) {
    EXPECT_EXIT(
        {
            reportToStderr();
            rt::installCrashHandlers();
            std::abort();
        },
        testing::ExitedWithCode(3),
        reportMatches("\nABORT on host thread [0-9]+; host stack:\n(  [^\n]*\n)*" ABORT_FRAME "  " PROGRAM_FILE "\\+[0-9A-F]+ "
        ANONYMOUS "::CrashReport_AbortEndsWithCodeThreeAndTheHostStack_Test::TestBody\n"));
}

TEST(WatchSpec, AddressAndLength) {
    struct Case {
        const char* text;
        bool ok;
        u32 addr, len;
    };
    const Case cases[] = {
        {"80123456", true, 0x80123456, 4},     {"80123456:0x10", true, 0x80123456, 16},
        {"80123456:16", true, 0x80123456, 16}, {"80123456:010", true, 0x80123456, 8},
        {"8040FFFF:1", true, 0x8040FFFF, 1},   {"", false, 0, 0},
        {"zz", false, 0, 0},                   {"80123456:", false, 0, 0},
        {"80123456:4x", false, 0, 0},          {"180000000", false, 0, 0},
    };
    for (const Case& c : cases) {
        u32 addr = 0, len = 0;
        EXPECT_EQ(rt::parseWatchSpec(c.text, addr, len), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(addr, c.addr) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
    }
}

}  // namespace
