// Audio output: the game's audio DMA blocks, byte-swapped and with the notification chime
// mixed in, to the host's playback stream (and to the ZPR_AUDIO_DUMP file), with the stream's
// queue kept near 60 ms.
#pragma once
#include "ctx.h"

namespace rt {

inline constexpr u32 kAudioRate = 32000;

// Called once at start-up: opens the stream with the gain (1.0 = 100 %), or stays silent when
// not enabled or without an audio device.
void audioOpen(bool enabled, float gain);
// The stream's gain, max(gain, 0); nothing without a stream.
void audioSetVolume(float gain);
// Starts the chime from its first sample at the next block.
void audioPlayChime();
// One audio DMA block of guest frames at the address (0 = silence), length in bytes.
void audioPushBlock(u32 guestAddress, u32 length);
// Adds the chime, while it plays, to interleaved stereo frames.
void audioMixChime(s16* frames, u32 frameCount);

// What one block does to the stream, given the bytes queued before it.
struct AudioQueuePlan {
    u32 silenceBytes;   // put before the block
    bool put;           // false: the block is dropped
    bool ranDry;
    float ratio;        // the stream's playback ratio after the block
};
AudioQueuePlan planAudioQueue(u32 queuedBytes, u32 blockBytes, bool firstBlock);

}  // namespace rt
