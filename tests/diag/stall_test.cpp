// Stall reports, per-thread CPU time and the profiler's reports, on threads of this test
// program (its own code stands for the runtime's).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/profiler.h"
#include "runtime/core/stall.h"

namespace {

using rt::u64;

std::atomic<bool> g_stop{false};
std::mutex g_mutex;
std::condition_variable g_wake;

__attribute__((noinline)) void spinInNamedFunction() {
    while (!g_stop.load(std::memory_order_relaxed)) asm volatile("");
}

__attribute__((noinline)) void waitInNamedFunction() {
    std::unique_lock lock(g_mutex);
    while (!g_stop.load()) g_wake.wait(lock);
}

__attribute__((noinline)) void waitDeep(int n) {
    if (n == 0) waitInNamedFunction();
    else waitDeep(n - 1);
    asm volatile("");   // keeps the call from becoming a jump
}

// The thread sanitizer delivers signals at safe points inside its own runtime, so a sample
// there does not show where the thread runs.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSamplesDeferred = true;
#else
constexpr bool kSamplesDeferred = false;
#endif

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The line of the output that starts with the prefix, or "".
std::string lineStarting(const std::string& text, const std::string& prefix) {
    std::size_t at = text.find(prefix);
    if (at == std::string::npos) return {};
    return text.substr(at, text.find('\n', at) - at);
}

// A registered thread running body; its host thread id is known once it has registered.
struct Registered {
    std::atomic<u64> id{0};
    platform::ThreadHandle handle{};
    std::thread thread;
    template <typename Body> explicit Registered(Body body) {
        thread = std::thread([this, body] {
            rt::registerGuestThread();
            handle = platform::currentThread();
            id = platform::currentThreadId();
            body();
        });
        while (!id) std::this_thread::yield();
    }
};

TEST(StallReport, NamesTheSpinningFunctionAndTheBlockedStack) {
    if (kSamplesDeferred) GTEST_SKIP() << "signals arrive late under the thread sanitizer";
    Registered ended([] {});
    ended.thread.join();
    Registered spinner([] { spinInNamedFunction(); });
    Registered blocked([] { waitDeep(30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // the blocked thread reaches its wait

    testing::internal::CaptureStdout();
    rt::stallReport(20, 40);
    std::string out = testing::internal::GetCapturedStdout();
    g_stop = true;
    g_wake.notify_all();
    spinner.thread.join();
    blocked.thread.join();

    const std::string spin = "[stall]   host thread " + std::to_string(spinner.id);
    const std::string wait = "[stall]   host thread " + std::to_string(blocked.id);
    EXPECT_TRUE(std::regex_search(lineStarting(out, spin + ":"),
                                  std::regex(": [0-9]+ samples waiting, \\(anonymous namespace\\)::spinInNamedFunction x[0-9]+$")))
        << out;
    EXPECT_EQ(lineStarting(out, wait + ":"), "") << "a thread waiting in system code has no histogram\n" << out;
    EXPECT_NE(lineStarting(out, spin + " stack: (anonymous namespace)::spinInNamedFunction"), "") << out;

    // Innermost first, and no more than sixteen names of thirty-one frames.
    std::string stack = lineStarting(out, wait + " stack: ");
    EXPECT_EQ(stack.find(wait + " stack: (anonymous namespace)::waitInNamedFunction < (anonymous namespace)::waitDeep < "), 0u)
        << out;
    EXPECT_EQ(countOf(stack, " < "), 15u) << stack;
    EXPECT_EQ(countOf(out, "host thread " + std::to_string(ended.id)), 0u) << "an ended thread is skipped\n" << out;
}

TEST(ThreadCpu, ReportsTheBusyThreadsMilliseconds) {
    const u64 tsc0 = platform::readTimestampCounter();
    const rt::s64 ns0 = platform::steadyNowNs();
    testing::internal::CaptureStdout();
    rt::profileThreadCpu(1e9);   // the history of every thread so far
    testing::internal::GetCapturedStdout();
    const u64 before = rt::guestThreadCycles();

    // The thread burns 40 ms of its own CPU time, however busy the machine, then waits.
    std::atomic<bool> burnt{false}, stop{false};
    Registered busy([&] {
        platform::ThreadHandle self = platform::currentThread();
        u64 start = 0, now = 0;
        platform::threadCpuNs(self, start);
        do platform::threadCpuNs(self, now);
        while (now - start < 40'000'000);
        burnt = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!burnt) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double rate = static_cast<double>(platform::readTimestampCounter() - tsc0) /
                        (static_cast<double>(platform::steadyNowNs() - ns0) / 1e9);
    testing::internal::CaptureStdout();
    rt::profileThreadCpu(rate);
    std::string out = testing::internal::GetCapturedStdout();
    const u64 after = rt::guestThreadCycles();
    stop = true;
    busy.thread.join();

    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("^\\[profile\\] thread CPU ms \\(host id:ms\\): ([0-9]+):([0-9]+)")))
        << out;
    EXPECT_EQ(m[1].str(), std::to_string(busy.id)) << "the busiest thread first\n" << out;
    EXPECT_GE(std::stoi(m[2].str()), 39) << out;
    EXPECT_LE(std::stoi(m[2].str()), 60) << out;
    EXPECT_GE(static_cast<double>(after - before) / rate, 0.039);

    // Ended, it keeps its whole time for the sum, and the per-thread report skips it.
    EXPECT_FALSE(platform::threadRunning(busy.handle));
    u64 ns = 0;
    EXPECT_TRUE(platform::threadCpuNs(busy.handle, ns));
    EXPECT_GE(ns, 40'000'000u);
    testing::internal::CaptureStdout();
    rt::profileThreadCpu(rate);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(std::to_string(busy.id) + ":"), std::string::npos) << out;
}

TEST(Profiler, SamplesRunningAndWaitingThreads) {
    if (kSamplesDeferred) GTEST_SKIP() << "signals arrive late under the thread sanitizer";
    g_stop = false;
    Registered spinner([] { spinInNamedFunction(); });
    Registered blocked([] { waitDeep(3); });
    rt::g_profileWaits = true;
    // About one sample a millisecond on an idle machine; a loaded one runs the profiler's
    // thread less often and later, so the bound asks only for sampling that goes on through a
    // second, and a report that comes late or short is followed by the next (one a second).
    const std::regex top("\\[profile\\] ([0-9]+) samples in guest-running threads; top functions:\n"
                         "\\[profile\\] 100\\.0%  \\(anonymous namespace\\)::spinInNamedFunction\n");
    auto samples = [&](const std::string& text) {
        int last = -1;
        for (std::sregex_iterator it(text.begin(), text.end(), top), end; it != end; ++it) last = std::stoi((*it)[1]);
        return last;
    };
    std::thread(rt::profilerMain, 1).detach();   // runs on, a report a second
    std::string out;
    for (int window = 0; window < 6 && samples(out) < 50; ++window) {
        testing::internal::CaptureStdout();
        std::this_thread::sleep_for(std::chrono::milliseconds(window == 0 ? 1300 : 1000));
        out += testing::internal::GetCapturedStdout();
    }
    g_stop = true;
    g_wake.notify_all();
    spinner.thread.join();
    blocked.thread.join();

    EXPECT_GE(samples(out), 50) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\[profile\\] [0-9]+ waiting samples; top wait sites:\n"
                                                  "\\[profile\\] +[0-9.]+%  \\(anonymous namespace\\)::waitInNamedFunction < "
                                                  "\\(anonymous namespace\\)::waitDeep < \\(anonymous namespace\\)::waitDeep < ")))
        << out;
}

TEST(Profiler, IntervalFromTheEnvironmentValue) {
    const std::pair<const char*, int> cases[] = {{"0", 1}, {"1", 1}, {"2", 2}, {"10", 10}, {"", 1}, {"x", 1}, {"-5", 1}};
    for (const auto& [value, seconds] : cases) EXPECT_EQ(rt::profileInterval(value), seconds) << value;
}

// Functions with names of their own, to fill the reports.
template <int N> __attribute__((noinline)) int numbered() {
    asm volatile("");
    return N;
}
template <std::size_t... N> std::vector<std::uintptr_t> numberedAddresses(std::index_sequence<N...>) {
    return {(reinterpret_cast<std::uintptr_t>(&numbered<static_cast<int>(N)>) + 1)...};
}
const std::vector<std::uintptr_t> kFunctions = numberedAddresses(std::make_index_sequence<45>());

TEST(Profiler, FunctionReportOrdersByCountAndKeepsItsCaps) {
    rt::ProfileSamples samples;
    u64 total = 0;
    for (std::size_t i = 0; i < kFunctions.size(); ++i) total += samples[kFunctions[i]] = i + 1;
    samples[kFunctions[0] + 1] += 100;   // one function at two addresses: summed by name
    total += 100;
    testing::internal::CaptureStdout();
    rt::profileReport(samples, total);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("[profile] " + std::to_string(total) +
                       " samples in guest-running threads; top functions:\n[profile]   8.9%  int (anonymous "
                       "namespace)::numbered<0>()\n[profile]   4.0%  int (anonymous namespace)::numbered<44>()\n"),
              std::string::npos)
        << out;
    std::size_t functionLines = 0, addressLines = 0;
    for (std::size_t at = 0; (at = out.find("[profile] ", at)) != std::string::npos; at += 10) {
        if (out.compare(at, 12, "[profile]   ") == 0 && out.find(" at ", at) < out.find('\n', at)) ++addressLines;
        else if (out.find("%  ", at) < out.find('\n', at)) ++functionLines;
    }
    EXPECT_EQ(functionLines, 40u) << out;
    EXPECT_EQ(addressLines, 12u) << out;
    EXPECT_NE(out.find("[profile]     8.8% at int (anonymous namespace)::numbered<0>() :0\n"), std::string::npos) << out;
    EXPECT_TRUE(samples.empty());
}

TEST(Profiler, WaitSiteReportJoinsTheStackAndKeepsItsCap) {
    rt::WaitSamples samples;
    u64 total = 0;
    for (std::size_t i = 0; i < 20; ++i) total += samples[{kFunctions[i], kFunctions[i + 1]}] = 10 + i;
    testing::internal::CaptureStdout();
    rt::profileWaitsReport(samples, total);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out.find("[profile] " + std::to_string(total) +
                       " waiting samples; top wait sites:\n[profile]   7.4%  int (anonymous namespace)::numbered<19>() "
                       "< int (anonymous namespace)::numbered<20>()\n"),
              0u)
        << out;
    EXPECT_EQ(countOf(out, "\n"), 16u) << out;
    EXPECT_TRUE(samples.empty());
}

}  // namespace
