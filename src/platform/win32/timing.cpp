// Host timing on Windows: the performance counter, a 1 ms system timer period without power
// throttling, and precise sleeps on a high-resolution waitable timer per thread.
#include "platform/win32/win32.h"

#include <intrin.h>
#include <timeapi.h>

#include "platform/platform.h"

namespace platform {

namespace {

std::int64_t counterFrequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    return frequency;
}

// The thread's high-resolution timer, created on its first sleep and closed when it ends;
// none where the system has no such timers.
HANDLE threadTimer() {
    thread_local const HANDLE timer = [] {
        HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (h) atThreadExit([](void* handle) { CloseHandle(handle); }, h);
        return h;
    }();
    return timer;
}

}  // namespace

// As std::chrono::steady_clock: whole seconds and the remainder apart, so the product never
// overflows; 10 MHz and 24 MHz counters take exact shortcuts.
std::int64_t steadyNowNs() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const std::int64_t counter = c.QuadPart, frequency = counterFrequency();
    if (frequency == 10'000'000) return counter * 100;
    if (frequency == 24'000'000) return counter * 125 / 3;
    const std::int64_t whole = counter / frequency, part = counter % frequency;
    return whole * 1'000'000'000 + part * 1'000'000'000 / frequency;
}

void initProcessTiming() {
    timeBeginPeriod(1);
    // Opt out of execution-speed throttling and of the system ignoring the timer resolution.
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;
    SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

bool sleepUntilNs(std::int64_t deadlineNs) {
    const std::int64_t remaining = deadlineNs - steadyNowNs();
    if (remaining <= 0) return true;
    if (HANDLE timer = threadTimer()) {
        LARGE_INTEGER due;
        due.QuadPart = -(remaining / 100 > 0 ? remaining / 100 : 1);   // negative: relative, in 100 ns units
        if (!SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0)) return false;
        return WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
    }
    Sleep(static_cast<DWORD>(remaining / 1'000'000));
    return true;
}

void cpuRelax() { _mm_pause(); }

bool calendarTime(std::int64_t seconds, bool local, std::tm& fields) {
    const __time64_t t = seconds;
    return (local ? _localtime64_s(&fields, &t) : _gmtime64_s(&fields, &t)) == 0;
}

std::int64_t localTimeSeconds(std::tm fields) { return _mktime64(&fields); }

bool raiseCurrentThreadPriority(bool timeCritical) {
    return SetThreadPriority(GetCurrentThread(), timeCritical ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_HIGHEST) != 0;
}

std::uint64_t readTimestampCounter() { return __rdtsc(); }

}  // namespace platform
