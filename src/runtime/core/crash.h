// Process start time, and the reports for the moments the runtime dies or guest memory
// changes unexpectedly: the crash report, the abort report and the guest write watch.
#pragma once
#include <atomic>
#include <cstdint>

#include "ctx.h"
#include "platform/platform.h"

namespace rt {

// Steady-clock ns at static initialisation, before main; the guest time base counts from it.
extern const s64 g_startTime;

// The crash reporter for hardware faults and the abort handler, on an alternate stack.
void installCrashHandlers();
// Crash report of a fault no other handler took; the process then ends by the signal.
void crashFilter(const platform::Fault& f);
// Abort report; ends the process with code 3.
[[noreturn]] void abortHandler(int signal);

// The write watch: the host page holding addr is made read-only and every write into
// [addr, addr + len) is reported (up to g_watchHitsMax times) and let through by a single step.
extern u32 g_watchAddr;
extern u32 g_watchLen;
extern u8* g_watchPage;              // null while no watch is set
extern std::atomic<int> g_watchHits; // writes seen in the range
extern int g_watchHitsMax;           // ZPR_WATCH_HITS, default 3
extern thread_local bool t_watchStepping;   // between letting a write through and its step trap

void watchWrites(u32 addr, u32 len);
// The fault filter of the watch: true when it took the fault.
bool watchHandler(const platform::Fault& f);
// ZPR_WATCH: a hexadecimal guest address, optionally ":" and a length (decimal, 0x hexadecimal
// or 0 octal; default 4). False when the text is no such thing.
bool parseWatchSpec(const char* text, u32& addr, u32& len);

}  // namespace rt
