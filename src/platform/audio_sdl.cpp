// Audio output through SDL2's queued playback device. The device plays the stream's own
// format (SDL converts for the hardware); gain and playback ratio are applied here, as
// frames are put.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct AudioStream {
    SDL_AudioDeviceID device = 0;
    std::atomic<float> gain{1.0f};
    std::atomic<float> ratio{1.0f};
    // The resampler's state between puts: the last frame and the read position past it.
    std::int16_t last[2] = {0, 0};
    double phase = 0;
    std::vector<std::int16_t> out;
};

bool initAudio(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    error = SDL_GetError();
    return false;
}

AudioStream* openAudioStream(int rate, std::string& error) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioSpec have;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        error = SDL_GetError();
        return nullptr;
    }
    auto* stream = new AudioStream;
    stream->device = device;
    return stream;
}

void resumeAudioStream(AudioStream* stream) { SDL_PauseAudioDevice(stream->device, 0); }

namespace {

std::int16_t scaled(double v, float gain) {
    return static_cast<std::int16_t>(std::clamp(std::lround(v * gain), -32768L, 32767L));
}

}  // namespace

void putAudio(AudioStream* s, const std::int16_t* frames, std::size_t count) {
    const float gain = s->gain.load(std::memory_order_relaxed);
    const double step = s->ratio.load(std::memory_order_relaxed);
    // Linear interpolation between the previous frame (position 0) and frame i (position i + 1).
    s->out.clear();
    double pos = s->phase;
    for (; pos < static_cast<double>(count); pos += step) {
        const std::size_t i = static_cast<std::size_t>(pos);
        const double f = pos - static_cast<double>(i);
        const std::int16_t* a = i == 0 ? s->last : frames + 2 * (i - 1);
        const std::int16_t* b = frames + 2 * i;
        for (int ch = 0; ch < 2; ++ch) s->out.push_back(scaled(a[ch] + (b[ch] - a[ch]) * f, gain));
    }
    s->phase = pos - static_cast<double>(count);
    if (count) std::copy(frames + 2 * (count - 1), frames + 2 * count, s->last);
    if (!s->out.empty())
        SDL_QueueAudio(s->device, s->out.data(), static_cast<Uint32>(s->out.size() * sizeof(std::int16_t)));
}

std::size_t queuedAudioBytes(AudioStream* s) { return SDL_GetQueuedAudioSize(s->device); }

void setAudioGain(AudioStream* s, float gain) { s->gain.store(gain, std::memory_order_relaxed); }

void setAudioRatio(AudioStream* s, float ratio) { s->ratio.store(ratio, std::memory_order_relaxed); }

}  // namespace platform
