// Game-thread probes run at every GX frame end: ZPR_SLOW (sleep over a frame range),
// ZPR_PACE_FILE (impose recorded frame durations), ZPR_PEEK (print guest words) and
// ZPR_SCAN (find words that change steadily), then ZPR_GX_TIMING's count.
#pragma once
#include <string_view>
#include <vector>

#include "ctx.h"

namespace rt {

struct PeekList {
    std::vector<u32> addresses;
    u64 every = 1;
};

// Hexadecimal addresses separated by ",", then optionally "@" and a decimal period (0 and
// none mean every frame). The list ends at the first character that is none of these.
PeekList parsePeekList(std::string_view text);
// Decimal durations in VI retraces, separated by white space; reading stops at anything else.
std::vector<u32> parsePaceList(std::string_view text);
// Three decimal numbers "a:b:c"; false when the text does not hold all three.
bool parseThree(const char* text, u32& a, u32& b, u32& c);

// The probes for the frame just ended (game thread).
void frameEndProbes(u64 frame);

}  // namespace rt
