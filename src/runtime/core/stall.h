// The host threads that run guest code or drive a device, kept for sampling and inspection,
// and the reports on them: where they are when the game stalls, and their CPU time.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ctx.h"
#include "platform/platform.h"

namespace rt {

extern std::mutex g_sampledMutex;
extern std::vector<platform::ThreadHandle>& g_sampledThreads;   // in order of registration; never shrinks

// Every host thread that runs guest code or drives a device calls this first: it raises the
// thread's priority above normal, gives it an alternate signal stack and enters it in the
// list; with ZPR_PROFILE the first registration starts the profiler.
void registerGuestThread();

// Samples the registered threads samples times over about ms milliseconds and logs, per
// thread, where in our own code it ran and its call stack.
void stallReport(int samples, int ms);
// Sum of the registered threads' CPU time (ended ones' included), in time-stamp-counter cycles.
u64 guestThreadCycles();
// Logs each registered thread's CPU milliseconds since the last call, the six busiest first.
void profileThreadCpu(double cyclesPerSecond);

// Our own code, the part of the process the reports name: the runtime program and the game
// module (system libraries count as waiting).
struct OwnCode {
    platform::CodeModule program, game;
    bool hasGame = false;
    bool contains(std::uintptr_t address) const;
};
OwnCode findOwnCode();
// The function's name for a report: codeName, with C++ names the crash path keeps mangled
// demangled in full.
std::string readableName(std::uintptr_t address);
// The largest counts first (equal counts: the greater name first), at most limit of them.
std::vector<std::pair<std::string, u64>> topCounts(std::vector<std::pair<std::string, u64>> counts,
                                                   std::size_t limit);
// Counts summed by name.
std::vector<std::pair<std::string, u64>> sumByName(const std::vector<std::pair<std::string, u64>>& counts);

}  // namespace rt
