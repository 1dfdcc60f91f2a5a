#include "runtime/hw/ax.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/hw/aram.h"

namespace rt {

s32 g_axBus[kAxBuses][kAxFrameSamples];

namespace {

// Voice block words.
enum : u32 {
    kNextHi = 0, kRateConversion = 4, kMixerControl = 6, kRunning = 7, kStream = 8, kMixer = 9,
    kUpdateCounts = 34, kUpdatesHi = 39, kLastSamples = 41, kEnvVolume = 50, kEnvDelta = 51,
    kLoopFlag = 55, kFormat = 56, kLoopHi = 57, kEndHi = 59, kCurrentHi = 61, kCoefs = 63,
    kPredScale = 80, kHist1 = 81, kHist2 = 82, kRatioHi = 83, kFraction = 85, kInputs = 86,
    kLoopPredScale = 90, kLoopHist1 = 91, kLoopHist2 = 92,
};
constexpr u16 kNoRateConversion = 2;
constexpr u16 kMcAuxA = 1, kMcAuxB = 2, kMcThirdBus = 4, kMcRamp = 8;

// Per bus: the word of its volume (the delta follows it) and of its last sample.
constexpr u32 kVolumeWord[kAxBuses] = {9, 11, 23, 13, 15, 25, 17, 19, 21};
constexpr u32 kLastWord[kAxBuses] = {41, 44, 47, 42, 45, 48, 43, 46, 49};

u32 word32(const AxVoiceBlock& v, u32 hi) { return static_cast<u32>(v.w[hi]) << 16 | v.w[hi + 1]; }
void setWord32(AxVoiceBlock& v, u32 hi, u32 value) {
    v.w[hi] = static_cast<u16>(value >> 16);
    v.w[hi + 1] = static_cast<u16>(value);
}

s32 clampSample(s32 v) { return std::clamp(v, -32767, 32767); }
u32 aramByte(u32 a) { return *aramPtr(a); }

// The last nibble address that holds a sample: an end on a frame header ends earlier.
u32 adpcmLastSample(u32 end) {
    switch (end & 0xF) {
        case 0: return end - 1;
        case 1: return end - 2;
        default: return end;
    }
}

void loadVoice(u32 addr, AxVoiceBlock& v) {
    for (u32 i = 0; i < kAxVoiceWords; ++i) v.w[i] = static_cast<u16>(rd16(axGuestAddress(addr + 2 * i)));
}
void storeVoice(u32 addr, const AxVoiceBlock& v) {
    for (u32 i = 0; i < kAxVoiceWords; ++i) wr16(axGuestAddress(addr + 2 * i), v.w[i]);
}

// The sub-frame's parameter updates: records of (word index, value), those of sub-frame k
// after those of the sub-frames before it.
void applyUpdates(AxVoiceBlock& v, u32 subFrame) {
    u32 first = 0;
    for (u32 k = 0; k < subFrame; ++k) first += v.w[kUpdateCounts + k];
    u32 count = v.w[kUpdateCounts + subFrame];
    u32 records = word32(v, kUpdatesHi);
    for (u32 j = first; j < first + count; ++j) {
        u32 at = records + 4 * j;
        u32 index = rd16(axGuestAddress(at));
        if (index < kAxVoiceWords) v.w[index] = static_cast<u16>(rd16(axGuestAddress(at + 2)));
    }
}

// ZPR_AX_VOICES and ZPR_AX_STARTS, read once; the call counter and the start map live for
// the run and are touched only under the DSP lock.
struct Diagnostics {
    unsigned long every = 0;
    bool starts = false;
    u64 calls = 0;
    std::unordered_map<u32, u16> running;
    Diagnostics() {
        if (const char* n = platform::getEnv("ZPR_AX_VOICES")) every = std::strtoul(n, nullptr, 10);
        starts = platform::getEnv("ZPR_AX_STARTS") != nullptr;
    }
};
Diagnostics& diagnostics() {
    static Diagnostics d;
    return d;
}

u32 aramWord(u32 byte) { return aramByte(byte) << 8 | aramByte(byte + 1); }

void dumpVoice(u32 addr, const AxVoiceBlock& v) {
    std::string mixer;
    char group[8];
    for (u32 i = kMixer; i < kMixer + 18; ++i) {
        std::snprintf(group, sizeof group, "%04X ", v.w[i]);
        mixer += group;
    }
    u32 data = 2 * word32(v, kCurrentHi);
    logPrintf("[ax] voice %08X fmt %02X stream %u mc %04X ratio %08X env %04X loop %08X end %08X cur %08X "
              "data %04X %04X %04X %04X upd %u/%u/%u/%u/%u mixer %s\n",
              addr, v.w[kFormat], v.w[kStream], v.w[kMixerControl], word32(v, kRatioHi), v.w[kEnvVolume],
              word32(v, kLoopHi), word32(v, kEndHi), word32(v, kCurrentHi), aramWord(data), aramWord(data + 2),
              aramWord(data + 64), aramWord(data + 512), v.w[34], v.w[35], v.w[36], v.w[37], v.w[38],
              mixer.c_str());
}

void noteStart(u32 addr, const AxVoiceBlock& v) {
    u16& last = diagnostics().running[addr];
    if (v.w[kRunning] && !last)
        logPrintf("[ax] frame %llu: voice %08X starts (fmt %02X stream %u ratio %08X cur %08X loop %08X)\n",
                  static_cast<unsigned long long>(gxFrameCount()), addr, v.w[kFormat], v.w[kStream],
                  word32(v, kRatioHi), word32(v, kCurrentHi), word32(v, kLoopHi));
    last = v.w[kRunning];
}

}  // namespace

AxDecoder axLoadDecoder(const AxVoiceBlock& v) {
    AxDecoder d{};
    d.current = word32(v, kCurrentHi);
    d.end = word32(v, kEndHi);
    d.loop = word32(v, kLoopHi);
    d.format = v.w[kFormat];
    d.hist1 = static_cast<s16>(v.w[kHist1]);
    d.hist2 = static_cast<s16>(v.w[kHist2]);
    d.predScale = v.w[kPredScale];
    d.looping = v.w[kLoopFlag] != 0;
    d.stream = v.w[kStream] != 0;
    d.loopPredScale = v.w[kLoopPredScale];
    d.loopHist1 = static_cast<s16>(v.w[kLoopHist1]);
    d.loopHist2 = static_cast<s16>(v.w[kLoopHist2]);
    for (u32 i = 0; i < 16; ++i) d.coef[i] = static_cast<s16>(v.w[kCoefs + i]);
    return d;
}

void axStoreDecoder(const AxDecoder& d, AxVoiceBlock& v) {
    setWord32(v, kCurrentHi, d.current);
    v.w[kHist1] = static_cast<u16>(d.hist1);
    v.w[kHist2] = static_cast<u16>(d.hist2);
    v.w[kPredScale] = d.predScale;
    if (d.ended) v.w[kRunning] = 0;
}

namespace {

// After a decoded sample: the history moves on, and at the end the voice loops or stops.
[[gnu::always_inline]] inline s16 advance(AxDecoder& d, s32 sample, bool atEnd) {
    d.hist2 = d.hist1;
    d.hist1 = sample;
    if (!atEnd) [[likely]] {
        d.current += 1;
        return static_cast<s16>(sample);
    }
    d.current = d.loop;
    if (d.looping) {
        d.predScale = d.loopPredScale;
        if (!d.stream) {
            d.hist1 = d.loopHist1;
            d.hist2 = d.loopHist2;
        }
    } else {
        d.stopped = true;
        d.ended = true;
    }
    return static_cast<s16>(sample);
}

// One input sample of a known format (the caller checked that the decoder runs).
template <u16 Format>
[[gnu::always_inline]] inline s16 decodeAs(AxDecoder& d) {
    if constexpr (Format == kAxPcm8) {
        return advance(d, static_cast<s8>(aramByte(d.current)) * 256, d.current == d.end - 1);
    } else if constexpr (Format == kAxPcm16) {
        return advance(d, static_cast<s16>(aramWord(2 * d.current)), d.current == d.end);
    } else {
        if ((d.current & 0xF) == 0) {
            d.predScale = static_cast<u16>(aramByte(d.current / 2));
            d.current += 2;
        }
        u32 byte = aramByte(d.current / 2);
        s32 nibble = static_cast<s32>((d.current & 1) ? byte & 0xF : byte >> 4);
        nibble = (nibble ^ 8) - 8;
        u32 pair = (d.predScale >> 4) & 7;
        // The nibble is scaled by multiplication (shifting a negative value left is undefined)
        // and, as a multiple of 2048, added before the shift: (x + 2048 k) >> 11 = (x >> 11) + k.
        // Only the newest sample's product is on the path from one sample to the next, and the
        // rare clamp is a branch rather than part of that path.
        s64 rest = static_cast<s64>(d.coef[2 * pair + 1]) * d.hist2 + 1024 + nibble * (s64{2048} << (d.predScale & 0xF));
        s64 value = (static_cast<s64>(d.coef[2 * pair]) * d.hist1 + rest) >> 11;
        if (__builtin_expect(value > 32767, 0)) value = 32767;
        if (__builtin_expect(value < -32767, 0)) value = -32767;
        return advance(d, static_cast<s32>(value), d.current == adpcmLastSample(d.end));
    }
}

// The next n input samples into out: the format is chosen once for the run, and a decoder
// that stops gives zeros for the rest.
template <u16 Format>
void decodeRunAs(AxDecoder& state, s16* out, u32 n) {
    // A local copy, which out cannot alias, so the decoder state stays in registers.
    AxDecoder d = state;
    u32 i = 0;
    for (; i < n && !d.stopped; ++i) out[i] = decodeAs<Format>(d);
    for (; i < n; ++i) out[i] = 0;
    state = d;
}

void decodeRun(AxDecoder& d, s16* out, u32 n) {
    switch (d.stopped ? 0xFFFF : d.format) {
        case kAxAdpcm: return decodeRunAs<kAxAdpcm>(d, out, n);
        case kAxPcm16: return decodeRunAs<kAxPcm16>(d, out, n);
        case kAxPcm8: return decodeRunAs<kAxPcm8>(d, out, n);
        default:
            // An unknown format stops the decoder.
            if (n) d.stopped = true;
            std::fill_n(out, n, s16{0});
    }
}

}  // namespace

s16 axDecodeSample(AxDecoder& d) {
    s16 s;
    decodeRun(d, &s, 1);
    return s;
}

void axFetchSamples(AxVoiceBlock& v, s16 out[kAxSubFrame]) {
    AxDecoder d = axLoadDecoder(v);
    if (v.w[kRateConversion] == kNoRateConversion) {
        decodeRun(d, out, kAxSubFrame);
        for (u32 i = 0; i < 4; ++i) v.w[kInputs + i] = static_cast<u16>(out[kAxSubFrame - 4 + i]);
    } else {
        // Output i interpolates between the inputs that the positions before it consumed:
        // with P the position, (P + i R) >> 16 inputs in all, so the sub-frame's inputs are
        // decoded in one run after the last four of the previous sub-frame (words 86-89).
        u32 ratio = std::min(word32(v, kRatioHi), kAxMaxRatio);
        u32 pos = v.w[kFraction];
        u32 n = (pos + kAxSubFrame * ratio) >> 16;
        s16 in[4 + (0xFFFF + kAxSubFrame * kAxMaxRatio) / 0x10000];
        for (u32 i = 0; i < 4; ++i) in[i] = static_cast<s16>(v.w[kInputs + i]);
        decodeRun(d, in + 4, n);
        for (u32 i = 0; i < kAxSubFrame; ++i) {
            u32 p = pos + i * ratio;
            s32 a = in[(p >> 16) + 2], b = in[(p >> 16) + 3];
            out[i] = static_cast<s16>(a + static_cast<s32>((static_cast<s64>(b - a) * (p & 0xFFFF)) >> 16));
        }
        v.w[kFraction] = static_cast<u16>(pos + kAxSubFrame * ratio);
        for (u32 i = 0; i < 4; ++i) v.w[kInputs + i] = static_cast<u16>(in[n + i]);
    }
    axStoreDecoder(d, v);
}

void axMixInto(s32* bus, const s16 s[kAxSubFrame], u16& vol, u16 delta, u16& lastSample, bool ramp) {
    // The volume of sample i is computed directly rather than carried from sample to sample,
    // so the loops vectorise.
    const u32 c0 = vol;
    const u32 b = ramp ? delta : 0;
    if (c0 == 0 && b == 0) {
        lastSample = 0;   // a bus the voice does not reach: every product is 0
        return;
    }
    auto add = [bus](u32 i, s32 p) { bus[i] = static_cast<s32>(static_cast<u32>(bus[i]) + static_cast<u32>(p)); };
    s32 last;
    if (c0 + (kAxSubFrame - 1) * b <= 0x7FFF) {
        // Volumes below 1.0 all through: each product is a 16-by-16-bit one and |p| stays
        // within 32767, so the clamp cannot change it.
        auto product = [&](u32 i) { return static_cast<s32>(static_cast<s16>(c0 + b * i)) * s[i] >> 15; };
        for (u32 i = 0; i < kAxSubFrame; ++i) add(i, product(i));
        last = product(kAxSubFrame - 1);
    } else {
        auto product = [&](u32 i) { return clampSample(static_cast<s32>((c0 + b * i) & 0xFFFF) * s[i] >> 15); };
        for (u32 i = 0; i < kAxSubFrame; ++i) add(i, product(i));
        last = product(kAxSubFrame - 1);
    }
    lastSample = static_cast<u16>(last);
    vol = static_cast<u16>(c0 + kAxSubFrame * b);
}

void axMixVoice(AxVoiceBlock& v, u32 offset) {
    s16 s[kAxSubFrame];
    axFetchSamples(v, s);
    u32 env = v.w[kEnvVolume];
    u32 envDelta = v.w[kEnvDelta];
    for (u32 i = 0; i < kAxSubFrame; ++i)
        s[i] = static_cast<s16>(clampSample(s[i] * static_cast<s32>((env + envDelta * i) & 0xFFFF) >> 15));
    v.w[kEnvVolume] = static_cast<u16>(env + kAxSubFrame * envDelta);

    u16 mc = v.w[kMixerControl];
    bool third = mc & kMcThirdBus;
    bool use[kAxBuses] = {true, true, third, bool(mc & kMcAuxA), bool(mc & kMcAuxA), (mc & kMcAuxA) && third,
                          bool(mc & kMcAuxB), bool(mc & kMcAuxB), (mc & kMcAuxB) && third};
    for (u32 bus = 0; bus < kAxBuses; ++bus) {
        if (!use[bus]) continue;
        u32 vw = kVolumeWord[bus];
        axMixInto(g_axBus[bus] + offset, s, v.w[vw], v.w[vw + 1], v.w[kLastWord[bus]], mc & kMcRamp);
    }
}

void axProcessVoices(u32 head) {
    Diagnostics& diag = diagnostics();
    bool dump = diag.every && ++diag.calls % diag.every == 0;
    AxVoiceBlock v;
    for (u32 n = 0, addr = head; addr && n < kAxMaxVoices; ++n) {
        loadVoice(addr, v);
        if (dump && v.w[kRunning]) dumpVoice(addr, v);
        if (diag.starts) noteStart(addr, v);
        for (u32 k = 0; k < kAxFrameSamples / kAxSubFrame; ++k) {
            applyUpdates(v, k);
            if (v.w[kRunning] == 1) axMixVoice(v, kAxSubFrame * k);
        }
        storeVoice(addr, v);
        addr = word32(v, kNextHi);
    }
}

}  // namespace rt
