// Operating-system services the rest of the code uses. One implementation per OS
// (posix/ here); nothing outside this folder calls the OS for these directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ---- timing ----
std::int64_t steadyNowNs();                 // the steady clock, as std::chrono::steady_clock
void initProcessTiming();                   // timer resolution and power throttling for the process
bool sleepUntilNs(std::int64_t deadlineNs); // one sleep until the absolute steady-clock time; false if it failed
void cpuRelax();                            // one spin-wait hint
bool raiseCurrentThreadPriority(bool timeCritical);  // false when not permitted
std::uint64_t readTimestampCounter();

// ---- processes ----
// Full path of the running program file; empty when unknown.
std::string executablePath();
// Runs argv[0] with the arguments, waits, and returns its exit status (-1 if it could not
// be started or did not exit normally). With a log path, its standard output and error go there.
int runProcess(const std::vector<std::string>& argv, const std::string& logPath = {});
// Ends the process at once with the code, after flushing standard output and error.
[[noreturn]] void exitNow(int code);

}  // namespace platform
