// A crafted partner against the receiving game: any stream of game messages leaves the
// snapshot ring ordered, bounded and finite, the host-pad queue ordered and bounded, the
// chat log bounded, and the received boss health finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/coop/chat.h"
#include "runtime/coop/game.h"

using namespace rt::coop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetState();
    resetPadMirror();
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::uint8_t type = data[at], length = data[at + 1];
        at += 2;
        const std::size_t n = std::min<std::size_t>(length, size - at);
        applyMessage(type, data + at, n);
        at += n;
    }
    const SnapshotRing& ring = partner().ring;
    if (ring.records.size() > SnapshotRing::kCapacity) std::abort();
    for (std::size_t i = 0; i < ring.records.size(); ++i) {
        const PartnerSnapshot& s = ring.records[i];
        if (i && ring.records[i - 1].sequence >= s.sequence) std::abort();
        for (float p : s.pos)
            if (!std::isfinite(p) || std::fabs(p) > 1e6f) std::abort();
        for (float m : s.motion)
            if (!std::isfinite(m)) std::abort();
    }
    const auto& queue = hostPadQueue();
    if (queue.size() > 3600) std::abort();
    for (std::size_t i = 1; i < queue.size(); ++i)
        if (queue[i - 1].index >= queue[i].index) std::abort();
    if (!std::isfinite(partner().bossHealth)) std::abort();
    if (chatLogSize() > kChatLogLines) std::abort();
    for (std::int32_t c : partner().colours)
        if (c < -1 || c > 0xFFFFFF) std::abort();
    return 0;
}
