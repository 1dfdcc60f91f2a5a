// The pieces of draw matching that tests and the benchmark look at on their own.
#pragma once
#include <vector>

#include "runtime/gx/frame.h"

namespace rt {

// Kind names as the statistics line prints them.
inline constexpr const char* kInterpKindNames[7] = {"pos", "nrm", "tex", "light", "proj", "vtx", "array"};

// One copy of a group: its occurrence and its anchor position.
struct InterpCopy {
    u32 occurrence;
    float x, y, z;
};

// Pairs the copies of one group between two frames, keeping their order: for every entry of
// `next`, the occurrence of its partner in `previous`, or -1. A copy moved further than
// max(0.6 x its distance from the origin, 30) has no partner.
std::vector<s32> interpAlignCopies(const std::vector<InterpCopy>& previous, const std::vector<InterpCopy>& next);

}  // namespace rt
