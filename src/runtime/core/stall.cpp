/*
 * Keeps the list of host threads that have registered themselves and reports where they are
 * executing and how much CPU time they have used. Registration appends a handle under
 * g_sampledMutex; the stall report and the cycle sum work on a copy of the list, while the CPU
 * profile holds the mutex for its whole run. Sampled addresses are checked against the ranges of
 * the program and the game module, turned into names, summed by name and cut to the largest few.
 * CPU nanoseconds become counter cycles through a rate measured since start-up.
 */
#include "runtime/core/stall.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "runtime/core/code_names.h"
#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/core/profiler.h"

namespace rt {

std::mutex g_sampledMutex;
// Never destroyed: registered threads may still run while the process ends.
std::vector<platform::ThreadHandle>& g_sampledThreads = *new std::vector<platform::ThreadHandle>;

namespace {

constexpr std::size_t kTopNames = 6;
constexpr std::size_t kStackNames = 16;

// The time-stamp counter and the steady clock at start-up, so CPU time converts to cycles
// at the counter's measured rate.
const u64 s_tscAtStart = platform::readTimestampCounter();
const s64 s_nsAtStart = platform::steadyNowNs();

// The rate is the average since start-up: if the counter gained 6,000,000,000 in 2 s, it is 3
// cycles per ns, and 1,000,000 ns gives 3,000,000. With no time elapsed there is no rate yet, so
// the result is 0.
u64 nsToCycles(u64 ns) {
    double elapsedNs = static_cast<double>(platform::steadyNowNs() - s_nsAtStart);
    if (elapsedNs <= 0) return 0;
    double rate = static_cast<double>(platform::readTimestampCounter() - s_tscAtStart) / elapsedNs;
    return static_cast<u64>(static_cast<double>(ns) * rate);
}

// Returns a copy, so that a caller can sample and sleep for a long time without blocking a thread
// that wants to register.
std::vector<platform::ThreadHandle> registeredThreads() {
    std::lock_guard lock(g_sampledMutex);
    return g_sampledThreads;
}

// The names of a stack's frames in our own code, innermost first, at most kStackNames (the
// first frame is the interrupted instruction).
std::string stackText(const platform::ThreadSample& s, const OwnCode& own) {
    std::string text;
    std::size_t kept = 0;
    for (int i = 0; i < s.frames && kept < kStackNames; ++i) {
        // Frames outside our code are passed over without counting towards the limit.
        if (!own.contains(s.stack[i])) continue;
        text += kept++ ? " < " : " ";
        text += readableName(callSite(s.stack[i], i > 0));
    }
    return text;
}

}  // namespace

void registerGuestThread() {
    // Not permitted for an unprivileged process on some systems; the thread runs all the same.
    platform::raiseCurrentThreadPriority(false);
    platform::useSignalStack();   // a stack overflow in guest code is still reported
    platform::ThreadHandle self = platform::currentThread();
    std::lock_guard lock(g_sampledMutex);
    g_sampledThreads.push_back(self);
    // Tested and set under the mutex, so two threads registering at once cannot both start a
    // profiler.
    if (g_profileOn && !g_profilerStarted) {
        g_profilerStarted = true;
        std::thread(profilerMain, profileInterval(platform::getEnv("ZPR_PROFILE"))).detach();
    }
}

bool OwnCode::contains(std::uintptr_t address) const {
    return (address >= program.base && address < program.end) ||
           (hasGame && address >= game.base && address < game.end);
}

OwnCode findOwnCode() {
    OwnCode own;
    // This function's own address serves to find the program's module.
    platform::findCodeModule(reinterpret_cast<std::uintptr_t>(&findOwnCode), own.program);
    // The module's first translated function: its record may lie in memory no file backs.
    own.hasGame = g_game && g_game->dolFuncCount &&
                  platform::findCodeModule(reinterpret_cast<std::uintptr_t>(g_game->dolFuncs[0].fn), own.game);
    return own;
}

std::string readableName(std::uintptr_t address) {
    char name[512];
    codeName(address, name, sizeof name);
    if (name[0] == '_' && name[1] == 'Z') {
        int status = 0;
        // The demangler allocates its result with malloc, hence the owner that calls free. A name
        // it rejects is returned as codeName wrote it.
        std::unique_ptr<char, decltype(&std::free)> full(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
        if (status == 0 && full) return full.get();
    }
    return name;
}

// Different addresses in one function give the same name, so their counts must be merged before
// the largest are picked.
std::vector<std::pair<std::string, u64>> sumByName(const std::vector<std::pair<std::string, u64>>& counts) {
    std::map<std::string, u64> sums;
    for (const auto& [name, n] : counts) sums[name] += n;
    return {sums.begin(), sums.end()};
}

std::vector<std::pair<std::string, u64>> topCounts(std::vector<std::pair<std::string, u64>> counts,
                                                   std::size_t limit) {
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    if (counts.size() > limit) counts.resize(limit);
    return counts;
}

// Works in two parts: repeated samples counted by address, then one stack per thread that is still
// running.
void stallReport(int samples, int ms) {
    const OwnCode own = findOwnCode();
    const std::vector<platform::ThreadHandle> threads = registeredThreads();
    std::vector<std::unordered_map<std::uintptr_t, u64>> inside(threads.size());
    std::vector<u32> waiting(threads.size(), 0);
    // 20 samples over 500 ms pause 25 ms each. The inner max keeps a sample count of 0 from
    // dividing by zero, the outer one keeps the pause at 1 ms or more.
    const int pauseMs = std::max(1, ms / std::max(1, samples));
    for (int pass = 0; pass < samples; ++pass) {
        for (std::size_t i = 0; i < threads.size(); ++i) {
            platform::ThreadSample s;
            // A failed sample counts neither as inside nor as waiting, so a thread's counts can
            // add up to less than samples.
            if (!platform::sampleThread(threads[i], s, false)) continue;
            if (own.contains(s.pc)) ++inside[i][s.pc];
            else ++waiting[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    for (std::size_t i = 0; i < threads.size(); ++i) {
        if (inside[i].empty()) continue;
        std::vector<std::pair<std::string, u64>> counts;
        // Names are looked up after the sampling, once per distinct address, which keeps that work
        // out of the timed loop.
        for (const auto& [pc, n] : inside[i]) counts.emplace_back(readableName(pc), n);
        std::string list;
        for (const auto& [name, n] : topCounts(sumByName(counts), kTopNames))
            list += " " + name + " x" + std::to_string(n);
        logPrintf("[stall]   host thread %llu: %u samples waiting,%s\n",
                  static_cast<unsigned long long>(platform::threadId(threads[i])), waiting[i], list.c_str());
    }
    for (platform::ThreadHandle t : threads) {
        if (!platform::threadRunning(t)) continue;
        platform::ThreadSample s;
        std::string text = platform::sampleThread(t, s, true) ? stackText(s, own) : std::string();
        if (text.empty()) text = std::string(" (none in ") + baseName(own.program.path) + ")";
        logPrintf("[stall]   host thread %llu stack:%s\n", static_cast<unsigned long long>(platform::threadId(t)),
                  text.c_str());
    }
}

// Ended threads count with their whole time, so the sum never falls.
u64 guestThreadCycles() {
    u64 sum = 0;
    for (platform::ThreadHandle t : registeredThreads()) {
        u64 ns;
        if (platform::threadCpuNs(t, ns)) sum += ns;
    }
    return nsToCycles(sum);
}

// Ended threads are left out here, unlike in guestThreadCycles.
void profileThreadCpu(double cyclesPerSecond) {
    static auto& s_last = *new std::unordered_map<platform::ThreadHandle, u64>;   // under g_sampledMutex
    std::lock_guard lock(g_sampledMutex);
    struct Row {
        u64 id;
        double ms;
    };
    std::vector<Row> rows;
    for (platform::ThreadHandle t : g_sampledThreads) {
        u64 ns;
        if (!platform::threadRunning(t) || !platform::threadCpuNs(t, ns)) continue;
        // A thread seen for the first time gets a new entry of 0, so its first row covers all its
        // CPU time so far.
        u64& last = s_last[t];   // CPU ns at the last call
        // From 5,000,000 to 8,000,000 ns is 3,000,000 ns; at 3 cycles per ns and 3,000,000,000
        // cycles per second that gives 3 ms.
        rows.push_back({platform::threadId(t), static_cast<double>(nsToCycles(ns - last)) / cyclesPerSecond * 1000.0});
        last = ns;
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ms != b.ms ? a.ms > b.ms : a.id > b.id; });
    std::string list;
    for (std::size_t i = 0; i < rows.size() && i < kTopNames; ++i)
        list += " " + std::to_string(rows[i].id) + ":" + std::to_string(static_cast<u64>(rows[i].ms));
    logPrintf("[profile] thread CPU ms (host id:ms):%s\n", list.c_str());
}

}  // namespace rt
