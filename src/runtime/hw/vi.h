// The video interface's retrace: a thread that raises the retrace interrupt at the console's
// field rate, and the frame buffer the game shows.
#pragma once
#include <atomic>

#include "ctx.h"

namespace rt {

inline constexpr s64 kFieldPeriodNs = 16683333;   // about 59.94 Hz
inline constexpr u32 kRetraceInterrupt = 24;

extern std::atomic<u64> g_viRetraces;        // retraces so far
extern std::atomic<double> g_viLastRetrace;  // gxNow at the last retrace
extern std::atomic<u32> g_xfb;               // the last frame buffer the game passed

u64 viRetraceCount();
double viLastRetraceTime();
[[noreturn]] void viThreadMain();
// The retrace's status bit, set when its interrupt is serviced.
void viSetDisplayInterrupt();

}  // namespace rt
