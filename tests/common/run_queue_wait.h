// The time the calling thread has spent runnable but waiting for a processor (the kernel's
// per-thread scheduler statistics), so a timing test can tell a thread that was late because
// the machine was busy from code that slept too long. 0 where the kernel does not keep it.
#pragma once
#include <cstdint>
#include <fstream>

inline std::int64_t runQueueWaitNs() {
    std::ifstream in("/proc/thread-self/schedstat");
    std::int64_t onCpu = 0, waiting = 0;
    in >> onCpu >> waiting;
    return in ? waiting : 0;
}
