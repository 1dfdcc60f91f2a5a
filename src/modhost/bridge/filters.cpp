/*
 * Two environment variables are parsed once into a shared constant, and each question is answered
 * from it by kind first and then by address range.
 */
#include "modhost/bridge/filters.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "modhost/bridge/numbers.h"

namespace mh {

namespace {

struct Filters {
    std::string skipKinds;
    BridgeRange range;
};

const Filters& filters() {
    static const Filters one = [] {
        const char* skip = std::getenv("ZPR_BRIDGE_SKIP");
        return Filters{skip ? skip : "", readBridgeRange(std::getenv("ZPR_BRIDGE_RANGE"))};
    }();
    return one;
}

}  // namespace

BridgeRange readBridgeRange(const char* text) {
    BridgeRange range;
    if (!text) return range;
    const std::string_view all(text);
    std::size_t used = 0;
    // "401000-402000" stops after six characters at the '-', so the rest becomes the exclusive
    // upper bound; "401000" alone leaves hi at its default.
    range.lo = readStrtoul16(all, &used);
    if (used < all.size() && all[used] == '-') range.hi = readStrtoul16(all.substr(used + 1), &used);
    return range;
}

bool bridgeSkip(const char* kind, u32 pc) {
    const Filters& f = filters();
    if (f.skipKinds.find(kind) != std::string::npos) return true;
    return pc < f.range.lo || pc >= f.range.hi;
}

}  // namespace mh
