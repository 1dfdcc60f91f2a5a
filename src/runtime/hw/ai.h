// The audio interface's DMA: a thread that streams the game's audio buffers to the audio
// output on the console's schedule and raises the audio DMA interrupt after each round.
#pragma once
#include "ctx.h"

namespace rt {

inline constexpr u32 kAudioDmaInterrupt = 5;
inline constexpr s64 kAiBlockNs = 250000;   // 32 bytes: 8 stereo frames at 32 kHz

// The DMA thread's record of the blocks it played.
struct AiStream {
    u32 lastAddress = 0;
    u32 run = 0;       // consecutive blocks with the same address, after the first
    u32 replays = 0;   // since the last report
    u32 blocks = 0;
};

// One round of the DMA, from the control register and the start-address halves.
struct AiRound {
    bool push;          // a block goes to the audio output
    u32 address;        // guest address, 0 = silence
    u32 length;         // bytes
    s64 periodNs;       // the schedule's advance
    u32 replaysToReport; // every 12000 blocks: the replays among them, due for the log (0 = none)
};
AiRound aiNextRound(AiStream& s, u16 control, u16 addressHi, u16 addressLo);

[[noreturn]] void aiThreadMain();
// The audio DMA's status bit, set when its interrupt is serviced.
void aiSetDmaInterrupt();

}  // namespace rt
