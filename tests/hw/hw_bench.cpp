// Benchmark, not a test: the host cost of the DVD drive per read and of the audio output per
// block, beside the 16.7 ms of a frame. Run: build/tests/hw/hw_bench

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/hw/audio.h"
#include "runtime/hw/drive_model.h"
#include "runtime/hw/dvd.h"

namespace {

using namespace rt;
using Clock = std::chrono::steady_clock;

template <typename F>
double nsPer(int n, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) f(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
}

// A 64 MiB image of a header whose file table is empty, then data.
std::string writeImage() {
    std::string path = (std::filesystem::temp_directory_path() / ("zprx_bench_" + std::to_string(platform::currentProcessId()) + ".iso")).string();
    std::vector<char> bytes(64 << 20, 'd');
    for (int i = 0; i < 12; ++i) bytes[0x424 + i] = 0;
    bytes[0x424 + 2] = 0x20;   // table at 0x2000, 12 bytes: the root with one entry
    bytes[0x428 + 3] = 12;
    const char root[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::copy(root, root + 12, bytes.begin() + 0x2000);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

int main() {
    allocGuestMemory();
    const std::string image = writeImage();
    if (std::string e = dvdOpenImage(image); !e.empty()) return std::fprintf(stderr, "%s\n", e.c_str()), 1;

    constexpr u32 kRead = 0x8000;
    std::vector<u8> buffer(kRead);
    DriveModel model;
    double t = 0;
    const int reads = 20000;
    const double modelNs = nsPer(reads, [&](int i) {
        t = driveCompletionTime(model, (static_cast<u64>(i) * 0x13000) % (60 << 20), kRead, t, false);
    });
    const double readNs = nsPer(reads, [&](int i) {
        dvdReadImage((static_cast<u64>(i) * 0x13000) % (60 << 20), buffer.data(), kRead);
        copyToGuest(0x80100000, buffer.data(), kRead);
    });
    std::printf("drive, per 32 KiB read: timing model %.0f ns, image read and copy to guest %.0f ns (%.4f%% of a frame)\n",
                modelNs, readNs, (modelNs + readNs) / 16.683e6 * 100);
    std::filesystem::remove(image);

    // The block's own work (byte swap, chime, the dump write to /dev/null) through audioPushBlock
    // without a stream; the put into a stream (resampling, gain and SDL's queue) on SDL's dummy
    // device, which would be full at once if fed by audioPushBlock faster than real time.
    platform::setEnv("SDL_AUDIODRIVER", "dummy");
    platform::setEnv("ZPR_AUDIO_DUMP", "/dev/null");
    audioOpen(false, 1.0f);
    for (u32 i = 0; i < 160; ++i) wr32(0x80200000 + 4 * i, 0x01000200 + i);
    const int blocks = 20000;
    std::string error;
    platform::AudioStream* stream = platform::initAudio(error) ? platform::openAudioStream(kAudioRate, error) : nullptr;
    if (!stream) return std::fprintf(stderr, "no stream: %s\n", error.c_str()), 1;
    platform::resumeAudioStream(stream);
    platform::setAudioRatio(stream, 1.003f);
    std::vector<s16> frames(2 * 160, 1000);
    for (u32 length : {32u, 640u}) {
        const double push = nsPer(blocks, [&](int) { audioPushBlock(0x80200000, length); });
        const double put = nsPer(blocks, [&](int) { platform::putAudio(stream, frames.data(), length / 4); });
        std::printf("audio, per %u-byte block (%u frames at 32 kHz): block %.0f ns + stream put %.0f ns (%.4f%% of a frame)\n",
                    length, length / 4, push, put, (push + put) / 16.683e6 * 100);
    }
    return 0;
}
