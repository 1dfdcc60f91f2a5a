// The host threads that run guest code or drive a device, kept for sampling and inspection.
#pragma once
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace rt {

extern std::mutex g_sampledMutex;
extern std::vector<platform::ThreadHandle>& g_sampledThreads;   // in order of registration; never shrinks

// Every host thread that runs guest code or drives a device calls this first: it raises the
// thread's priority above normal and enters it in the list.
void registerGuestThread();

}  // namespace rt
