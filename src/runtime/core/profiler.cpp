/*
 * Samples the registered threads in an endless loop and logs the busiest functions, addresses and
 * wait sites. Each pass copies the thread list under its lock and sorts the samples by program
 * counter: one inside our own code counts as running, one elsewhere as a wait if waits are
 * profiled and the stack leads back to our code. Once the interval has passed, the report
 * functions turn the counts into percentages by readable name and empty the maps, so a report
 * covers just its own interval.
 */
#include "runtime/core/profiler.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/code_names.h"
#include "runtime/core/log.h"
#include "runtime/core/stall.h"

namespace rt {

bool g_profileOn = platform::getEnv("ZPR_PROFILE") != nullptr;
bool g_profileWaits = platform::getEnv("ZPR_PROFILE_WAITS") != nullptr;
bool g_profilerStarted = false;

namespace {

constexpr std::size_t kTopFunctions = 40;
constexpr std::size_t kTopAddresses = 12;
constexpr std::size_t kTopWaitSites = 15;
constexpr int kWaitWalkFrames = 48;

double percent(u64 n, u64 total) { return total ? static_cast<double>(n) * 100.0 / static_cast<double>(total) : 0.0; }

// The innermost call sites of the sampled stack in our own code, zero-filled.
WaitSite waitSite(const platform::ThreadSample& s, const OwnCode& own) {
    WaitSite site{};
    std::size_t kept = 0;
    // Frames outside our code are skipped but still use up the walk limit. The unused tail stays
    // zero, so equal call chains compare equal as map keys.
    for (int i = 0; i < s.frames && i < kWaitWalkFrames && kept < site.size(); ++i)
        if (own.contains(s.stack[i])) site[kept++] = callSite(s.stack[i], i > 0);
    return site;
}

}  // namespace

int profileInterval(const char* value) {
    // atoi reads leading digits and gives 0 for plain text: "10s" means 10 seconds, "abc" ends up
    // as 1.
    int seconds = value ? std::atoi(value) : 0;
    return seconds < 2 ? 1 : seconds;
}

void profilerMain(int intervalSeconds) {
    const OwnCode own = findOwnCode();
    ProfileSamples inside;
    WaitSamples waits;
    u64 insideTotal = 0, waitTotal = 0;
    s64 lastReport = platform::steadyNowNs();
    const s64 intervalNs = static_cast<s64>(intervalSeconds) * 1000000000;
    std::vector<platform::ThreadHandle> threads;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard lock(g_sampledMutex);
            // Working on a copy leaves the mutex free while the threads are being sampled.
            threads = g_sampledThreads;
        }
        for (platform::ThreadHandle t : threads) {
            platform::ThreadSample s;
            if (!platform::sampleThread(t, s, g_profileWaits)) continue;
            if (own.contains(s.pc)) {
                ++inside[s.pc];
                ++insideTotal;
            } else if (g_profileWaits) {
                WaitSite site = waitSite(s, own);
                // A zero first entry means no frame of our own code was found; such a sample stays
                // out of the total, so the percentages refer to the listed waits.
                if (site[0]) {
                    ++waits[site];
                    ++waitTotal;
                }
            }
        }
        // The interval is measured by the clock and not by counting passes, since a pass takes
        // longer than its 1 ms sleep.
        if (platform::steadyNowNs() - lastReport < intervalNs) continue;
        profileReport(inside, insideTotal);
        if (g_profileWaits) profileWaitsReport(waits, waitTotal);
        insideTotal = waitTotal = 0;
        // Read again after the reports, so the time spent writing them does not shorten the next
        // interval.
        lastReport = platform::steadyNowNs();
    }
}

void profileReport(ProfileSamples& samples, u64 total) {
    std::vector<std::pair<std::string, u64>> byName;
    // Several addresses can share a name, hence the summing before the top list: 30 and 20 samples
    // under one name out of 200 show as 25.0%.
    for (const auto& [pc, n] : samples) byName.emplace_back(readableName(pc), n);
    logPrintf("[profile] %llu samples in guest-running threads; top functions:\n", static_cast<unsigned long long>(total));
    for (const auto& [name, n] : topCounts(sumByName(byName), kTopFunctions))
        logPrintf("[profile] %5.1f%%  %s\n", percent(n, total), name.c_str());

    // Single addresses: the largest counts first, equal counts the greater address first.
    std::vector<std::pair<std::uintptr_t, u64>> byAddress(samples.begin(), samples.end());
    std::sort(byAddress.begin(), byAddress.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first > b.first; });
    for (std::size_t i = 0; i < byAddress.size() && i < kTopAddresses; ++i)
        // No line tables are read here: the source file stays empty and the line 0.
        logPrintf("[profile]   %5.1f%% at %s %s:%lu\n", percent(byAddress[i].second, total),
                  readableName(byAddress[i].first).c_str(), "", 0ul);
    samples.clear();
}

void profileWaitsReport(WaitSamples& samples, u64 total) {
    std::vector<std::pair<std::string, u64>> byText;
    for (const auto& [site, n] : samples) {
        std::string text;
        // The site is stored innermost first, so "a < b" reads as a called from b.
        for (std::uintptr_t a : site) {
            if (!a) continue;
            if (!text.empty()) text += " < ";
            text += readableName(a);
        }
        byText.emplace_back(text, n);
    }
    logPrintf("[profile] %llu waiting samples; top wait sites:\n", static_cast<unsigned long long>(total));
    for (const auto& [text, n] : topCounts(sumByName(byText), kTopWaitSites))
        logPrintf("[profile] %5.1f%%  %s\n", percent(n, total), text.c_str());
    samples.clear();
}

}  // namespace rt
