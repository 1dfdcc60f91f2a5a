#include "runtime/frontend/gx_calls.h"

#include <unordered_map>

#include "platform/platform.h"
#include <vector>

namespace rt {

namespace {

std::atomic<u64> s_frameCount{0};
// Touched only on the thread that holds the guest CPU.
std::unordered_map<u64, u32> s_callCounts;
std::vector<GxCallTag> s_tags;

}  // namespace

u64 gxFrameCount() { return s_frameCount.load(std::memory_order_relaxed); }

double gxNow() {
    static const s64 origin = platform::steadyNowNs();
    return static_cast<double>(platform::steadyNowNs() - origin) / 1e9;
}

void gxCallEnter(u32 r3, u32 target) {
    u32 n = ++s_callCounts[static_cast<u64>(r3) << 32 | target];
    s_tags.push_back({r3, target, n});
}

void gxCallLeave() {
    if (!s_tags.empty()) s_tags.pop_back();
}

const GxCallTag* gxCurrentCallTag() { return s_tags.empty() ? nullptr : &s_tags.back(); }

void gxCallsFrameEnded() {
    s_frameCount.fetch_add(1, std::memory_order_relaxed);
    s_callCounts.clear();
}

}  // namespace rt
