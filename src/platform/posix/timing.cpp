#include "platform/platform.h"

#include <cerrno>
#include <pthread.h>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

namespace platform {

std::int64_t steadyNowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Linux has a fine timer resolution and no power throttling a process can opt out of.
void initProcessTiming() {}

bool sleepUntilNs(std::int64_t deadlineNs) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    int rc;
    do {
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } while (rc == EINTR);
    return rc == 0;
}

bool calendarTime(std::int64_t seconds, bool local, std::tm& fields) {
    const time_t t = static_cast<time_t>(seconds);
    return (local ? localtime_r(&t, &fields) : gmtime_r(&t, &fields)) != nullptr;
}

std::int64_t localTimeSeconds(std::tm fields) { return static_cast<std::int64_t>(mktime(&fields)); }

void cpuRelax() { _mm_pause(); }

// A per-thread nice value: the closest match to a time-critical thread inside a normal
// process class. Not permitted without privileges; the caller goes on at normal priority.
bool raiseCurrentThreadPriority(bool timeCritical) {
    int tid = static_cast<int>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), timeCritical ? -20 : -5) == 0;
}

std::uint64_t readTimestampCounter() { return __rdtsc(); }

}  // namespace platform
