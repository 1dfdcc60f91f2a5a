#include "runtime/core/stall.h"

namespace rt {

std::mutex g_sampledMutex;
// Never destroyed: registered threads may still run while the process ends.
std::vector<platform::ThreadHandle>& g_sampledThreads = *new std::vector<platform::ThreadHandle>;

void registerGuestThread() {
    // Not permitted for an unprivileged process on some systems; the thread runs all the same.
    platform::raiseCurrentThreadPriority(false);
    platform::useSignalStack();   // a stack overflow in guest code is still reported
    std::lock_guard lock(g_sampledMutex);
    g_sampledThreads.push_back(platform::currentThread());
}

}  // namespace rt
