// Audio output: the queue's bands and playback ratio, the chime, and blocks through the real
// output path into the dump file and SDL's dummy device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/read_file.h"
#include "hw_fixture.h"
#include "platform/platform.h"
#include "runtime/hw/audio.h"

namespace {

using namespace rt;
namespace fs = std::filesystem;

TEST(Audio, QueueBandsAndRatio) {
    // Sizes are in bytes of 32 kHz stereo 16-bit sound, 128 per millisecond: 1920 is 15 ms, the
    // 7680 target 60 ms and 30720 240 ms.
    struct Case {
        u32 queued, block;
        bool first;
        u32 silence;
        bool put, dry;
        // The ratio moves by up to half a percent with the distance from the 7680-byte target: 0
        // queued gives 0.995, 15360 gives 1.005, and more stays there.
        float ratio;
    } cases[] = {
        {0, 32, true, 7648, true, false, 0.995f},      // the first block fills to 60 ms and is not a dry run
        {0, 32, false, 7648, true, true, 0.995f},
        {1919, 32, false, 7680 - 32 - 1919, true, true, 1.0f + 0.005f * ((1919.0f - 7680) / 7680)},
        {1900, 7000, false, 0, true, true, 1.0f + 0.005f * ((1900.0f - 7680) / 7680)},   // no negative padding
        {1920, 32, false, 0, true, false, 1.0f + 0.005f * ((1920.0f - 7680) / 7680)},
        {7680, 32, false, 0, true, false, 1.0f},
        {15360, 32, false, 0, true, false, 1.005f},
        {30720, 32, false, 0, true, false, 1.005f},   // exactly 240 ms still takes the block
        {30721, 32, false, 0, false, false, 1.005f},
    };
    for (const Case& c : cases) {
        AudioQueuePlan p = planAudioQueue(c.queued, c.block, c.first);
        EXPECT_EQ(p.silenceBytes, c.silence) << c.queued;
        EXPECT_EQ(p.put, c.put) << c.queued;
        EXPECT_EQ(p.ranDry, c.dry) << c.queued;
        EXPECT_FLOAT_EQ(p.ratio, c.ratio) << c.queued;
    }
}

// The chime's sample b by the formula, in double precision.
double chimeSample(int b) {
    // Two notes of 2240 samples, 70 ms each. The sine takes b, not e, so the second note's phase
    // counts from the start of the chime.
    const double f = b < 2240 ? 1046.5 : 1568.0;
    const int e = b % 2240;
    // Each note fades linearly to its end after a 160-sample attack. At b = 2400, e is 160, so the
    // attack is complete and the peak is 7000 * (1 - 160/2240) = 6500.
    return std::sin(b * 2 * M_PI * f / 32000) * 7000 * (1 - e / 2240.0) * std::min(e / 160.0, 1.0);
}

TEST(Audio, ChimeFromFirstToLastSampleThenSilent) {
    // One frame more than the chime's 4480, prefilled with 100 so that a mix which overwrites
    // instead of adding shows up.
    std::vector<s16> frames(2 * 4480 + 2, 100);
    audioPlayChime();
    audioMixChime(frames.data(), 4481);
    EXPECT_EQ(frames[0], 100);   // no attack yet at sample 0
    // The edges of the envelope: the attack's last step and its end, the first note's last sample,
    // the second note's silent first one, and the chime's last.
    for (int b : {1, 159, 160, 2239, 2240, 2400, 4479}) {
        EXPECT_NEAR(frames[2 * b], 100 + chimeSample(b), 1.0) << b;
        EXPECT_EQ(frames[2 * b], frames[2 * b + 1]) << b;
    }
    // The sine is about -0.25 here, which pulls the frame some 1600 below 100. A chime that mixed
    // nothing would fail.
    EXPECT_NE(frames[2 * 200], 100);
    EXPECT_EQ(frames[2 * 4480], 100);   // the chime ended at its last sample
    std::vector<s16> after(8, 0);
    audioMixChime(after.data(), 4);
    EXPECT_EQ(after, std::vector<s16>(8, 0));
}

TEST(Audio, ChimeClampsAndRestartsAtTheNextBlock) {
    std::vector<s16> loud(2 * 400, 32767);
    audioPlayChime();
    audioMixChime(loud.data(), 400);
    // A positive sample on top of 32767 would overflow 16 bits and has to stay at the ceiling; a
    // negative one is subtracted in full, truncated toward zero.
    EXPECT_EQ(loud[2 * 200], chimeSample(200) > 0 ? 32767 : 32767 + static_cast<int>(chimeSample(200)));
    audioPlayChime();
    std::vector<s16> again(2 * 300, 0);
    audioMixChime(again.data(), 300);
    EXPECT_NEAR(again[2 * 250], chimeSample(250), 1.0);   // from the start, not from 650
}

struct AudioOutput : ::testing::Test {
    // The process id keeps test processes running at the same time from sharing a dump.
    std::string dump = (fs::temp_directory_path() / ("zprx_audio_" + std::to_string(platform::currentProcessId()) + ".raw")).string();
    void SetUp() override {
        hw_fixture::install();
        // Both variables have to be in place before a test calls audioOpen.
        platform::setEnv("ZPR_AUDIO_DUMP", dump.c_str());
        platform::setEnv("SDL_AUDIODRIVER", "dummy");
    }
    void TearDown() override { fs::remove(dump); }

    // A guest block whose frames are (right, left) = (1000 + i, -16384 - i).
    static u32 block(u32 frames) {
        constexpr u32 kBlock = 0x80200000;
        for (u32 i = 0; i < frames; ++i) {
            // The guest's frame has the right channel first, the reverse of the dump's order.
            wr16(kBlock + 4 * i, static_cast<u16>(1000 + i));
            wr16(kBlock + 4 * i + 2, static_cast<u16>(-16384 - static_cast<int>(i)));
        }
        return kBlock;
    }
    // Reads the dump while the output is still open, so every pushed block has to have reached the
    // file by then.
    std::vector<s16> dumped() const {
        std::ifstream in(dump, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<s16> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        EXPECT_EQ(bytes.size() % 4, 0u);
        return samples;
    }
};

TEST_F(AudioOutput, MutedRunStillDumpsWholeFramesWithTheChannelsSwapped) {
    audioOpen(false, 1.0f);
    // 35 / 4 leaves 8 whole frames. Frame 9 exists in guest memory, so a push that rounded up
    // would dump a 17th frame in total.
    audioPushBlock(block(9), 35);   // 8 whole frames and 3 stray bytes
    audioPushBlock(0, 32);          // silence
    std::vector<s16> s = dumped();
    ASSERT_EQ(s.size(), 2u * 16);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s[2 * i], -16384 - i) << i;
        EXPECT_EQ(s[2 * i + 1], 1000 + i) << i;
    }
    for (size_t i = 16; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << i;
}

TEST_F(AudioOutput, WithoutAnAudioSystemTheRunGoesOnSilentAndStillDumps) {
    // Replaces the dummy driver chosen in SetUp, so that opening the device fails.
    platform::setEnv("SDL_AUDIODRIVER", "no-such-driver");
    ::testing::internal::CaptureStdout();
    audioOpen(true, 1.0f);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("[audio] no audio: ", 0), 0u) << log;
    // With no device open, a volume change must still be harmless.
    audioSetVolume(0.5f);
    audioPushBlock(block(8), 32);
    EXPECT_EQ(dumped().size(), 16u);
}

TEST_F(AudioOutput, DummyDeviceTakesTheBlocksAndSoxReadsTheDump) {
    audioOpen(true, 0.5f);
    // 800 ms of sound pushed without pacing, far more than the 240 ms the queue accepts; the dump
    // must hold all of it regardless.
    for (int i = 0; i < 100; ++i) audioPushBlock(block(256), 1024);
    ASSERT_EQ(dumped().size(), 2u * 256 * 100);
    // An independent reader: sox's statistics of each channel of the raw dump.
    auto stat = [&](int channel) {
        const std::string report = dump + ".stat";
        // Remix picks one channel, -n discards the audio, and stat prints its figures to stderr,
        // which is expected in the report file.
        platform::runProcess({SOX, "-t", "raw", "-r", "32000", "-e", "signed", "-b", "16", "-c", "2", "-L", dump, "-n", "remix",
                              std::to_string(channel), "stat"},
                             report);
        const std::string out = readFileText(report);
        fs::remove(report);
        return out;
    };
    const std::string left = stat(1), right = stat(2);
    auto field = [](const std::string& text, const std::string& name) {
        size_t at = text.find(name);
        // A missing field gives NAN, which compares unequal to everything and fails the check.
        return at == std::string::npos ? NAN : std::strtod(text.c_str() + text.find(':', at) + 1, nullptr);
    };
    EXPECT_EQ(field(left, "Samples read"), 256.0 * 100) << left;
    // Every left sample is negative, so the maximum is the first frame's -16384. The volume of 0.5
    // given to audioOpen does not scale the dump.
    EXPECT_NEAR(field(left, "Maximum amplitude"), -16384.0 / 32768, 1e-4) << left;
    EXPECT_NEAR(field(left, "Minimum amplitude"), (-16384.0 - 255) / 32768, 1e-4) << left;
    EXPECT_NEAR(field(right, "Minimum amplitude"), 1000.0 / 32768, 1e-4) << right;
    EXPECT_NEAR(field(right, "Maximum amplitude"), 1255.0 / 32768, 1e-4) << right;
    EXPECT_NEAR(field(right, "Length (seconds)"), 256.0 * 100 / 32000, 1e-6) << right;
}

}  // namespace
