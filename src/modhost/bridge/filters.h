// Fault-finding switches: ZPR_BRIDGE_SKIP names kinds of places the bridge leaves alone
// ("data", "entry", "insn"; a plain substring search), ZPR_BRIDGE_RANGE=lo[-hi] (hex) the PC
// addresses it handles. Both are read once, at the first question.
#pragma once
#include "modhost/x86/types.h"

namespace mh {

// True when the caller leaves the place of this kind at pc alone.
bool bridgeSkip(const char* kind, u32 pc);

struct BridgeRange {
    u32 lo = 0;
    u32 hi = 0xFFFFFFFF;   // exclusive
};

// The bounds ZPR_BRIDGE_RANGE's text gives (null: the defaults).
BridgeRange readBridgeRange(const char* text);

}  // namespace mh
