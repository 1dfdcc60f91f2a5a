/*
 * Counts a frame's draws and picks the clear colour out of the BP writes.
 */
#include "kit/frame_stats.h"

#include "kit/kit.h"

namespace aurora {

namespace {

constexpr std::uint32_t kBpClearAr = 0x4F, kBpClearGb = 0x50;

}  // namespace

void FrameStats::bp(std::uint32_t value) {
    // The top byte names the register: 0x4F0080FF sets alpha 0x80 and red 0xFF.
    std::uint32_t reg = value >> 24;
    if (reg == kBpClearAr) {
        clear_.a = static_cast<std::uint8_t>(value >> 8);
        clear_.r = static_cast<std::uint8_t>(value);
    } else if (reg == kBpClearGb) {
        clear_.g = static_cast<std::uint8_t>(value >> 8);
        clear_.b = static_cast<std::uint8_t>(value);
    }
}

AuroraStats FrameStats::stats() const { return {draws_, 0, 0}; }

}  // namespace aurora
