#include <utility>

#include "platform/platform.h"

namespace platform {

namespace {

// Native thread-locals: destroyed as the thread ends, while their storage still stands.
struct ExitCalls {
    std::vector<std::pair<void (*)(void*), void*>> calls;
    ~ExitCalls() {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) it->first(it->second);
    }
};
thread_local ExitCalls t_exitCalls;

}  // namespace

void atThreadExit(void (*fn)(void*), void* arg) { t_exitCalls.calls.emplace_back(fn, arg); }

}  // namespace platform
