/*
 * Keeps one mutex-guarded list of call names; record() adds to it only once startRecording() has
 * emptied it.
 */
#include "kit/calls.h"

#include <atomic>
#include <mutex>

namespace aurora::calls {

namespace {

std::atomic<bool> s_on{false};
std::mutex s_mutex;
std::vector<std::string> s_calls;

}  // namespace

void startRecording() {
    std::lock_guard lock(s_mutex);
    s_calls.clear();
    s_on = true;
}

std::vector<std::string> recorded() {
    std::lock_guard lock(s_mutex);
    return s_calls;
}

void record(const char* call) {
    // Read before locking, so calls cost little while nobody records.
    if (!s_on.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(s_mutex);
    s_calls.emplace_back(call);
}

}  // namespace aurora::calls
