// The sampling profiler (ZPR_PROFILE): a thread that samples every registered thread about
// once a millisecond and reports where they run, by function name.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "ctx.h"

namespace rt {

extern bool g_profileOn;        // ZPR_PROFILE is set (any value)
extern bool g_profileWaits;     // ZPR_PROFILE_WAITS is set: wait sites are reported too
extern bool g_profilerStarted;  // under g_sampledMutex

// Seconds between reports from ZPR_PROFILE's value: its decimal number, 1 for anything below 2
// or not a number.
int profileInterval(const char* value);
// Body of the profiler thread; runs until the process ends.
[[noreturn]] void profilerMain(int intervalSeconds);

// Samples by instruction address, in our own code.
using ProfileSamples = std::unordered_map<std::uintptr_t, u64>;
// Waiting samples by the innermost six return addresses in our own code (zero-filled).
using WaitSite = std::array<std::uintptr_t, 6>;
using WaitSamples = std::map<WaitSite, u64>;

// The periodic reports; each empties its map.
void profileReport(ProfileSamples& samples, u64 total);
void profileWaitsReport(WaitSamples& samples, u64 total);

}  // namespace rt
