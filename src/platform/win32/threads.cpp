#include <utility>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

using ExitCalls = std::vector<std::pair<void (*)(void*), void*>>;

void WINAPI runExitCalls(void* list) {
    auto* calls = static_cast<ExitCalls*>(list);
    for (auto it = calls->rbegin(); it != calls->rend(); ++it) it->first(it->second);
    delete calls;
}

}  // namespace

// The calls hang in a fiber-local slot, whose callback the system runs as each thread ends,
// apart from the thread-locals. Without a slot (none left) they never run: the objects stay.
void atThreadExit(void (*fn)(void*), void* arg) {
    static const DWORD slot = FlsAlloc(runExitCalls);
    if (slot == FLS_OUT_OF_INDEXES) return;
    auto* calls = static_cast<ExitCalls*>(FlsGetValue(slot));
    if (!calls) {
        calls = new ExitCalls;
        FlsSetValue(slot, calls);
    }
    calls->emplace_back(fn, arg);
}

}  // namespace platform
