// The AX voice mixer: voices in guest memory whose samples lie in ARAM, decoded, resampled,
// enveloped and added into the nine mix buses once per 5 ms audio frame.
#pragma once
#include "ctx.h"

namespace rt {

inline constexpr u32 kAxBuses = 9;           // 0-2 main, 3-5 auxiliary A, 6-8 auxiliary B
inline constexpr u32 kAxFrameSamples = 160;  // 5 ms at 32 kHz
inline constexpr u32 kAxSubFrame = 32;       // 1 ms
inline constexpr u32 kAxVoiceWords = 96;     // a voice block is 192 bytes of big-endian words
inline constexpr u32 kAxMaxVoices = 256;     // a longer voice list is cut

// The DSP reaches main memory by physical address: every guest address it is given is taken
// into main memory this way, so no list or voice can reach the register window.
inline u32 axGuestAddress(u32 a) { return 0x80000000u | (a & 0x01FFFFFFu); }

// Resampling ratios (16.16) above 8.0 are taken as 8.0, so one output sample consumes at
// most eight input samples.
inline constexpr u32 kAxMaxRatio = 0x80000;

// Sample formats of voice word 56.
inline constexpr u16 kAxAdpcm = 0, kAxPcm16 = 10, kAxPcm8 = 25;

// The mix buses, touched only while a command list runs (so under the DSP lock).
extern s32 g_axBus[kAxBuses][kAxFrameSamples];

// A voice block as the mixer works on it: the guest's words in host order.
struct AxVoiceBlock {
    u16 w[kAxVoiceWords];
};

// The working state of one voice's sample fetch, loaded from the block at the start of a
// sub-frame and written back at its end.
struct AxDecoder {
    u32 current, end, loop;
    u16 format;
    s32 hist1, hist2;   // 16-bit samples, held wide for the predictor
    u16 predScale;
    bool stopped;   // no more samples this sub-frame (end without loop, or unknown format)
    bool ended;     // reached its end without a loop: the voice stops running
    // What the end of the samples does.
    bool looping, stream;
    u16 loopPredScale;
    s32 loopHist1, loopHist2;
    s16 coef[16];   // eight coefficient pairs
};

// Mixes every voice of the list starting at the guest address (0 = none) for one frame.
void axProcessVoices(u32 head);
// Mixes one voice for the sub-frame that starts at the bus sample offset (0, 32, ... 128).
void axMixVoice(AxVoiceBlock& v, u32 offset);
// The voice's next 32 output samples, its decoder state written back to the block.
void axFetchSamples(AxVoiceBlock& v, s16 out[kAxSubFrame]);
// The next input sample of the voice.
s16 axDecodeSample(AxDecoder& d);
// Adds one sub-frame into one bus at volume pair [vol, delta] (ramped when ramp is set);
// the volume word gets the volume reached and lastSample the last sample added.
void axMixInto(s32* bus, const s16 s[kAxSubFrame], u16& vol, u16 delta, u16& lastSample, bool ramp);

AxDecoder axLoadDecoder(const AxVoiceBlock& v);
void axStoreDecoder(const AxDecoder& d, AxVoiceBlock& v);

}  // namespace rt
