/*
 * Holds the main loop's timing and picture decisions as plain calculations on values passed in.
 * The free functions keep nothing between calls, while the two watches and the rate cap remember
 * earlier passes and take no lock.
 */
#include "runtime/frontend/loop_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rt {

bool interpAllowed(bool forcedOn, bool headless, double refreshRate) {
    return forcedOn || (!headless && refreshRate > 65.0);
}

float wideExtraFor(bool widescreen, u32 pixelWidth, u32 pixelHeight) {
    if (!widescreen) return 0;
    // A height of 0 counts as 4:3 and gives no extra. For 1920x1080 the aspect 1.778 times 0.75 is
    // 1.333, and the excess 0.333 times 320 gives about 106.7 units per side.
    double aspect = pixelHeight ? static_cast<double>(pixelWidth) / pixelHeight : 4.0 / 3.0;
    return static_cast<float>(std::max(0.0, (aspect * 0.75 - 1.0) * 320.0));
}

double nextFramePeriod(double period, double submitTime, double previousSubmitTime) {
    // One late frame moves the estimate by a tenth of its gap: from 1/60 s, a gap of 1/30 s gives
    // about 0.0183 s.
    return std::clamp(0.9 * period + 0.1 * (submitTime - previousSubmitTime), 1.0 / 75, 1.0 / 40);
}

int interpChoice(int argc, char** argv, const char* envValue) {
    int choice = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interp") == 0) choice = 1;
        else if (std::strcmp(argv[i], "--no-interp") == 0) choice = 0;
    }
    // Text without a leading number reads as 0 and so forces off.
    if (envValue) choice = std::strtol(envValue, nullptr, 10) != 0;
    return choice;
}

u64 frameHash(const std::vector<u8>& commands) {
    // Eight bytes a step: for a fixed word each step is a bijection of the hash, so a change
    // of any one word always changes the result.
    constexpr u64 kOdd = 0x9E3779B97F4A7C15ull;
    // Starting from the size separates buffers that differ only in zero bytes at the end, which
    // the zero-filled tail would hide.
    u64 hash = commands.size() ^ 0x14650FB0739D0383ull;
    const size_t words = commands.size() / 8;
    for (size_t i = 0; i < words; ++i) {
        u64 w;
        std::memcpy(&w, commands.data() + 8 * i, 8);
        hash = (hash ^ w) * kOdd;
    }
    u64 tail = 0;
    if (const size_t rest = commands.size() - 8 * words) std::memcpy(&tail, commands.data() + 8 * words, rest);
    hash = (hash ^ tail) * kOdd;
    return hash ^ hash >> 32;
}

bool IdenticalFrameWatch::observe(u64 hash) {
    repeats_ = hash == last_ ? repeats_ + 1 : 0;
    last_ = hash;
    // Testing for exactly 180 gives one report per run of repeats; reports_ is not reset between
    // runs.
    if (repeats_ != 180 || reports_ >= 6) return false;
    ++reports_;
    return true;
}

bool NoFrameWatch::observe(double now, bool tookFrames, u64 framesSeen) {
    // The first pass starts the clock even without a frame.
    if (!started_ || tookFrames) {
        started_ = true;
        lastFrame_ = now;
        reported_ = false;
        return false;
    }
    if (framesSeen == 0 || reported_ || now - lastFrame_ <= 3.0) return false;
    reported_ = true;
    return true;
}

std::int64_t FrameRateCap::deadline(std::int64_t nowNs, int fpscap) {
    const std::int64_t period = 1000000000 / fpscap;
    if (!started_) {
        started_ = true;
        deadline_ = nowNs;
    }
    std::int64_t sleepUntil = nowNs < deadline_ ? deadline_ : 0;
    // A caller more than one period late restarts from now, so missed periods are not made up by a
    // burst of pictures. fpscap must not be 0, as it divides above.
    deadline_ = std::max(nowNs, deadline_ + period);
    return sleepUntil;
}

}  // namespace rt
