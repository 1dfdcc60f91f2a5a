// A guest thread's exit unwinds its host thread through translated frames (deep calls and
// tail calls, in a module built at the optimisation level of this program) and through
// calls from host code into the guest; every generated function has unwind information.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>
#include <utility>

#include "runtime/core/hle.h"
#include "runtime/core/sched.h"
#include "sched_fixture.h"

namespace {

using namespace sched_fixture;
using namespace rt::sched;

// Ends guest threads from deep inside nested calls and checks that the host stack is really
// unwound: the joiner gets the exit value, destructors in host frames run, and no runtime mutex
// stays held. The last test looks at the built module itself, matching the address of every
// generated function against the ranges in its unwind tables, since unwinding cannot pass a frame
// without such an entry.
constexpr u32 kExitValue = 0x77;
constexpr u32 kDepth = 50;

// Leaves a note when its frame is destroyed, which happens on a normal return and on unwinding
// alike; the test tells them apart by a second note after the call.
struct Unwound {
    std::string text;
    ~Unwound() { note(text); }
};

bool eventually(const std::string& text) {
    // Polls for at least two seconds, because the host thread may still be unwinding when the
    // guest join has already returned.
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& n : notes())
            if (n == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Unwind : ::testing::Test {
    void SetUp() override { boot(); }
    void TearDown() override { EXPECT_EQ(sectionViolations(), 0); }
    // Constructed before SetUp and destroyed after TearDown, so the section covers boot and the
    // violation check.
    GuestSection section;
};

TEST_F(Unwind, ExitLeavesDeepAndTailCallingTranslatedFrames) {
    struct Case {
        const char* name;
        u32 variant;   // threadEntry's r3
    };
    const Case cases[] = {{"frames", 0}, {"tail calls", 1}};
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Taken before the i++ below, so both lines mean the same thread slot; each case uses its
        // own.
        u32 t = threadAddr(i);
        EXPECT_EQ(create(i++, kThreadEntry, 10, 0, k.variant), 1u);
        os("OSResumeThread", {t});   // runs 50 levels down and exits
        const u32 out = 0x80008000;
        EXPECT_EQ(os("OSJoinThread", {t, out}), 1u);
        EXPECT_EQ(rt::rd32(out), kExitValue);
        EXPECT_TRUE(g_threads.at(t)->cancelled);
        // The frames kept their guest stack frames on the way down.
        if (k.variant == 0) {
            // The expected drop is 52 frames of 16 bytes, 832 in all. Only the plain call variant
            // is held to it.
            EXPECT_EQ(g_threads.at(t)->ctx->r[1], rt::rd32(t + kThreadSavedR1) - 16 * (kDepth + 2));
        }
        EXPECT_TRUE(noRuntimeMutexHeld());
    }
}

TEST_F(Unwind, ExitLeavesHostCallsIntoTheGuest) {
    create(0, entry([](Ctx& c) {
               Unwound guard{"host frame unwound"};
               c.r[3] = 0;
               // The guest code exits the thread inside this call, so control must not come back
               // to the note after it.
               rt::callGuest(c, kThreadEntry, {0});
               note("never");
           }),
           10);
    os("OSResumeThread", {threadAddr(0)});
    const u32 out = 0x80008000;
    os("OSJoinThread", {threadAddr(0), out});
    EXPECT_EQ(rt::rd32(out), kExitValue);
    EXPECT_TRUE(eventually("host frame unwound"));
    // Comparing the whole list catches a return into the lambda as well as a guard destroyed
    // twice.
    EXPECT_EQ(notes(), std::vector<std::string>{"host frame unwound"});
    EXPECT_TRUE(noRuntimeMutexHeld());
}

std::vector<std::string> lines(const std::string& command) {
    std::vector<std::string> out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    // A line longer than 1023 characters arrives in pieces, each as its own element.
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p)) out.emplace_back(buf);
    pclose(p);
    return out;
}

TEST(UnwindTables, EveryGeneratedFunctionHasAFrameDescription) {
    std::vector<std::pair<unsigned long, unsigned long>> ranges;
    const std::regex fde(R"(FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+))");
    for (const std::string& l : lines(std::string(LLVM_DWARFDUMP) + " --eh-frame " + SCHED_MODULE)) {
        std::smatch m;
        if (std::regex_search(l, m, fde)) ranges.emplace_back(std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16));
    }
    // A tool that fails to run gives no lines; this stops the test there with a clear cause.
    ASSERT_FALSE(ranges.empty());
    // Matches demangled names, hence the -C below, for local and global code symbols whose first
    // parameter is the context.
    const std::regex fn(R"(^([0-9a-f]+) [tT] rt::((f|m\d+)_[0-9A-F]{8}(_orig|_in|_in_rest|_in_own|_in_own_rest)?)\(rt::Ctx&[^)]*\))");
    int functions = 0;
    for (const std::string& l : lines(std::string(LLVM_NM) + " -C --defined-only " + SCHED_MODULE)) {
        std::smatch m;
        if (!std::regex_search(l, m, fn)) continue;
        ++functions;
        unsigned long addr = std::stoul(m[1], nullptr, 16);
        bool covered = false;
        // The end address is exclusive: a range 1000...1040 covers 103f but not 1040.
        for (auto [lo, hi] : ranges) covered |= addr >= lo && addr < hi;
        EXPECT_TRUE(covered) << m[2] << " at " << m[1];
    }
    // The exact count guards against a pattern that silently stops matching; it has to change when
    // the module's set of functions does.
    EXPECT_EQ(functions, 32);
}

}  // namespace
