/*
 * Numbers each call by how often its (r3, target) pair was entered since the last reset, and
 * stacks the tags so that leaving a nested call brings back the outer one.
 */
#include "runtime/gx/calls.h"

#include <vector>

namespace rt {

namespace {

// Touched only on the thread that holds the guest CPU.
std::unordered_map<u64, u32> s_callCounts;
std::vector<GxCallTag> s_tags;
GxCallTag s_defaultTag;

}  // namespace

void gxCallEnter(u32 r3, u32 target) {
    GxCallTag tag;
    tag.r3 = r3;
    tag.target = target;
    tag.occurrence = s_callCounts[static_cast<u64>(r3) << 32 | target]++;
    s_tags.push_back(std::move(tag));
}

void gxCallLeave() {
    if (!s_tags.empty()) s_tags.pop_back();
}

const GxCallTag* gxCurrentCallTag() { return s_tags.empty() ? nullptr : &s_tags.back(); }

// A reference to a stacked tag holds only until the next gxCallEnter or gxCallLeave.
GxCallTag& gxActiveCallTag() { return s_tags.empty() ? s_defaultTag : s_tags.back(); }

void gxCallsFrameReset() {
    s_tags.clear();
    s_callCounts.clear();
    s_defaultTag = GxCallTag{};
}

}  // namespace rt
