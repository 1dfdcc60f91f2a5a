// The runtime's one logger, the per-thread guest-function trace rings and fatal errors.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "ctx.h"

namespace rt {

extern std::mutex g_logMutex;       // the log file, its console copy and the fatal report
extern std::FILE* g_logFile;        // null until logOpen succeeds; stays null when headless
extern bool g_logAtLineStart;       // the next byte written to the file starts a line
extern std::int64_t g_logStart;     // steady ns of the first message written to the file

// Most recent guest functions entered on one host thread while tracing. Words are read by
// other threads during reports, so each is a relaxed atomic: a report may be mid-update,
// never torn.
struct TraceRing {
    std::atomic<u32> entries[64];
    std::atomic<u32> next;     // entries written; the next slot is next & 63
    std::atomic<u64> calls;    // functions entered
};

extern std::mutex g_traceMutex;
extern std::vector<TraceRing*> g_traceRings;   // every ring, in order of creation
extern std::atomic<s32> g_traceBudget;         // "[trace]" lines still to print

void logOpen(const char* path);
void logPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void traceDumpRing(const TraceRing& ring, u32 n);
void traceDumpThreads();
// The calling thread's ring, or null when it never traced.
TraceRing* currentTraceRing();

}  // namespace rt
