#include "runtime/frontend/gx_calls.h"

#include <unordered_map>
#include <vector>

namespace rt {

namespace {

// Touched only on the thread that holds the guest CPU.
std::unordered_map<u64, u32> s_callCounts;
std::vector<GxCallTag> s_tags;

}  // namespace

void gxCallEnter(u32 r3, u32 target) {
    u32 n = ++s_callCounts[static_cast<u64>(r3) << 32 | target];
    s_tags.push_back({r3, target, n});
}

void gxCallLeave() {
    if (!s_tags.empty()) s_tags.pop_back();
}

const GxCallTag* gxCurrentCallTag() { return s_tags.empty() ? nullptr : &s_tags.back(); }

void gxCallsFrameReset() {
    s_tags.clear();
    s_callCounts.clear();
}

}  // namespace rt
