/*
 * Turns guest DMA blocks into host audio. audioOpen sets up the stream once; after that each
 * audioPushBlock swaps the channels, mixes in the chime, appends to the dump if there is one, and
 * asks planAudioQueue how to keep the stream's queue near its target: pad with silence, drop the
 * block or nudge the playback ratio. Without a stream the pointer stays null and only the dump is
 * fed.
 */
#include "runtime/hw/audio.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/log.h"

namespace rt {

static_assert(std::endian::native == std::endian::little, "frames go to the stream and the dump as they lie in memory");

namespace {

constexpr u32 kFrameBytes = 4;
constexpr u32 kTargetBytes = 7680;    // 60 ms
constexpr u32 kDryBytes = 1920;       // 15 ms
constexpr u32 kFullBytes = 30720;     // 240 ms
constexpr u32 kReportBlocks = 6000;
constexpr int kChimeSamples = 4480;   // 140 ms: two notes of 70 ms
constexpr int kChimeNote = 2240;

// Written once at start-up, before the AI thread exists.
platform::AudioStream* s_stream = nullptr;
std::atomic<int> s_chime{-1};

// The AI thread's own. Never destroyed: the thread may still push a block while the
// process's static objects are torn down at exit.
struct Output {
    bool started = false;
    std::FILE* dump = nullptr;
    std::vector<s16> frames;
    std::vector<s16> silence;
    u32 blocks = 0, dry = 0, dropped = 0;
};

Output& output() {
    static Output* const o = new Output;
    return *o;
}

}  // namespace

void audioOpen(bool enabled, float gain) {
    if (!enabled) {
        logPrintf("[audio] muted\n");
        return;
    }
    std::string error;
    if (!platform::initAudio(error)) {
        logPrintf("[audio] no audio: %s\n", error.c_str());
        return;
    }
    s_stream = platform::openAudioStream(kAudioRate, error);
    if (!s_stream) {
        logPrintf("[audio] no audio device: %s\n", error.c_str());
        return;
    }
    platform::setAudioGain(s_stream, std::max(gain, 0.0f));
    platform::resumeAudioStream(s_stream);
    logPrintf("[audio] 32 kHz stereo output, volume %.0f%%\n", gain * 100);
}

void audioSetVolume(float gain) {
    if (s_stream) platform::setAudioGain(s_stream, std::max(gain, 0.0f));
}

void audioPlayChime() { s_chime.exchange(0); }

void audioMixChime(s16* frames, u32 frameCount) {
    const int start = s_chime.load();
    if (start < 0) return;
    constexpr float kLow = 2 * 3.14159265358979f * 1046.5f, kHigh = 2 * 3.14159265358979f * 1568.0f;
    int b = start;
    for (u32 i = 0; i < frameCount && b < kChimeSamples; ++i, ++b) {
        const int e = b % kChimeNote;
        const float w = b < kChimeNote ? kLow : kHigh;
        // Each note rises over 160 samples (5 ms) while a linear fall brings it to zero over its
        // 70 ms, so neither end clicks. At e = 80 the factor is 0.964 * 0.5 = 0.48, an amplitude
        // near 3375.
        const float envelope = (1.0f - static_cast<float>(e) / kChimeNote) * std::min(static_cast<float>(e) / 160.0f, 1.0f);
        const int v = static_cast<int>(std::sin(static_cast<float>(b) * w / 32000.0f) * 7000.0f * envelope);
        // The sum is an int and is clamped before narrowing, so loud game audio saturates instead
        // of wrapping round.
        for (int ch = 0; ch < 2; ++ch) frames[2 * i + ch] = static_cast<s16>(std::clamp(frames[2 * i + ch] + v, -32768, 32767));
    }
    // A restart from another thread meanwhile wins: it plays from the start at the next block.
    int expected = start;
    s_chime.compare_exchange_strong(expected, b >= kChimeSamples ? -1 : b);
}

AudioQueuePlan planAudioQueue(u32 queued, u32 blockBytes, bool firstBlock) {
    AudioQueuePlan p{0, true, false, 1.0f};
    if (queued < kDryBytes) {
        // Tops the queue up to 60 ms, counting the block about to follow: 1000 bytes queued and a
        // 640-byte block get 6040 of silence. The comparison keeps the unsigned subtraction from
        // wrapping when the block is larger than the target.
        p.silenceBytes = kTargetBytes > blockBytes + queued ? kTargetBytes - blockBytes - queued : 0;
        p.ranDry = !firstBlock;
    } else if (queued > kFullBytes) {
        p.put = false;
    }
    // The queue's distance from the target as a fraction, taken before any silence is added. 11520
    // bytes give 0.5 and a ratio of 1.0025; an empty queue gives 0.995.
    const float level = (static_cast<float>(queued) - kTargetBytes) / kTargetBytes;
    p.ratio = 1.0f + 0.005f * std::clamp(level, -1.0f, 1.0f);
    return p;
}

void audioPushBlock(u32 guestAddress, u32 length) {
    Output& o = output();
    if (!o.started) {
        o.started = true;
        if (const char* path = platform::getEnv("ZPR_AUDIO_DUMP")) o.dump = std::fopen(path, "wb");
    }
    if (!o.dump && !s_stream) return;

    const u32 count = length / kFrameBytes;
    // Zeroed first, so address 0 yields silence that the chime can still be mixed into.
    o.frames.assign(2 * static_cast<size_t>(count), 0);
    // The guest's second sample of a frame plays on the left.
    if (guestAddress)
        for (u32 i = 0; i < count; ++i) {
            o.frames[2 * i] = static_cast<s16>(rd16(guestAddress + kFrameBytes * i + 2));
            o.frames[2 * i + 1] = static_cast<s16>(rd16(guestAddress + kFrameBytes * i));
        }
    audioMixChime(o.frames.data(), count);
    // The dump gets the block before queue control, so padding, drops and the ratio don't show in
    // it.
    if (o.dump) {
        std::fwrite(o.frames.data(), kFrameBytes, count, o.dump);
        std::fflush(o.dump);
    }
    if (!s_stream) return;

    const u32 queued = static_cast<u32>(std::min<size_t>(platform::queuedAudioBytes(s_stream), UINT32_MAX));
    const AudioQueuePlan plan = planAudioQueue(queued, count * kFrameBytes, o.blocks == 0);
    if (plan.silenceBytes) {
        o.silence.resize(kTargetBytes / 2);
        platform::putAudio(s_stream, o.silence.data(), plan.silenceBytes / kFrameBytes);
    }
    if (plan.put) platform::putAudio(s_stream, o.frames.data(), count);
    else ++o.dropped;
    if (plan.ranDry) ++o.dry;
    platform::setAudioRatio(s_stream, plan.ratio);
    // The count rises for dropped blocks too, and its zero value is what marks the first block for
    // planAudioQueue above.
    if (++o.blocks % kReportBlocks == 0 && (o.dry || o.dropped)) {
        logPrintf("[audio] queue ran dry %u times, %u blocks dropped (last %u blocks)\n", o.dry, o.dropped, kReportBlocks);
        o.dry = o.dropped = 0;
    }
}

}  // namespace rt
