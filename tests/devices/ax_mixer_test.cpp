// The voice mixer on hand-built voices with samples in ARAM: PCM16 and PCM8 with their end
// rules, DSP-ADPCM frames (plain nibbles, scaled nibbles, a predictor), loops against
// streams, an end inside a sub-frame, resampling, mixer-control bits to buses, parameter
// updates and a voice list that points back at itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "device_fixture.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/ax.h"

namespace {

using namespace device_fixture;
using rt::AxDecoder;
using rt::AxVoiceBlock;
using rt::g_axBus;

constexpr u32 kVoiceA = 0x80100000, kVoiceB = 0x80100200, kUpdates = 0x80101000;

void set32(AxVoiceBlock& v, u32 hi, u32 value) {
    v.w[hi] = static_cast<u16>(value >> 16);
    v.w[hi + 1] = static_cast<u16>(value);
}
u32 get32(const AxVoiceBlock& v, u32 hi) { return static_cast<u32>(v.w[hi]) << 16 | v.w[hi + 1]; }

void aramPcm16(u32 sampleAddr, const std::vector<s16>& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        u32 b = 2 * (sampleAddr + static_cast<u32>(i));
        *rt::aramPtr(b) = static_cast<u8>(static_cast<u16>(s[i]) >> 8);
        *rt::aramPtr(b + 1) = static_cast<u8>(s[i]);
    }
}
void aramBytes(u32 byteAddr, const std::vector<u8>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) *rt::aramPtr(byteAddr + static_cast<u32>(i)) = bytes[i];
}

// A running voice that plays one format from cur to end (no loop), unit envelope, no rate
// conversion, bus 0 at volume 0x8000 and everything else silent.
AxVoiceBlock voice(u16 format, u32 cur, u32 end) {
    AxVoiceBlock v{};
    v.w[4] = 2;
    v.w[7] = 1;
    v.w[9] = 0x8000;
    v.w[50] = 0x8000;
    v.w[56] = format;
    set32(v, 59, end);
    set32(v, 61, cur);
    return v;
}

void putVoice(u32 at, const AxVoiceBlock& v) {
    for (u32 i = 0; i < rt::kAxVoiceWords; ++i) put16(at + 2 * i, v.w[i]);
}
AxVoiceBlock getVoice(u32 at) {
    AxVoiceBlock v;
    for (u32 i = 0; i < rt::kAxVoiceWords; ++i) v.w[i] = static_cast<u16>(rt::rd16(at + 2 * i));
    return v;
}

std::vector<s16> fetch(AxVoiceBlock& v, int subFrames = 1) {
    std::vector<s16> out;
    for (int k = 0; k < subFrames; ++k) {
        s16 s[rt::kAxSubFrame];
        rt::axFetchSamples(v, s);
        out.insert(out.end(), s, s + rt::kAxSubFrame);
    }
    return out;
}

struct AxMixer : DeviceTest {
    void SetUp() override {
        DeviceTest::SetUp();
        std::fill(rt::aramPtr(0), rt::aramPtr(0) + 0x10000, 0);
        for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
    }
};

TEST_F(AxMixer, Pcm16AtUnitRateGivesTheSamplesAndExactHalves) {
    std::vector<s16> in;
    for (int i = 0; i < 160; ++i) in.push_back(static_cast<s16>(i * 409 - 32767 + (i % 3)));
    aramPcm16(0x800, in);
    AxVoiceBlock v = voice(rt::kAxPcm16, 0x800, 0x800 + 1000);
    v.w[11] = 0x4000;   // bus 1 at half volume
    putVoice(kVoiceA, v);
    rt::axProcessVoices(kVoiceA);
    for (int i = 0; i < 160; ++i) {
        ASSERT_EQ(g_axBus[0][i], in[i]) << i;
        ASSERT_EQ(g_axBus[1][i], static_cast<s32>(std::floor(in[i] / 2.0))) << i;
    }
    AxVoiceBlock after = getVoice(kVoiceA);
    EXPECT_EQ(get32(after, 61), 0x800u + 160);
    EXPECT_EQ(after.w[7], 1);
    EXPECT_EQ(static_cast<s16>(after.w[41]), in[159]);                              // bus 0's last sample
    EXPECT_EQ(static_cast<s16>(after.w[44]), static_cast<s16>(std::floor(in[159] / 2.0)));  // bus 1's
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(static_cast<s16>(after.w[86 + i]), in[156 + i]);
}

TEST_F(AxMixer, EndRulesOfPcm16AndPcm8) {
    // PCM16 plays the sample at its end address; PCM8 ends on the sample before it.
    std::vector<s16> in16;
    std::vector<u8> in8;
    for (int i = 0; i < 40; ++i) {
        in16.push_back(static_cast<s16>(100 + i));
        in8.push_back(static_cast<u8>(i + 1));
    }
    aramPcm16(0x100, in16);
    aramBytes(0x4000, in8);
    struct Case {
        u16 format;
        u32 cur, end;
        int played;
    } cases[] = {{rt::kAxPcm16, 0x100, 0x100 + 9, 10}, {rt::kAxPcm8, 0x4000, 0x4000 + 9, 9}};
    for (const Case& c : cases) {
        AxVoiceBlock v = voice(c.format, c.cur, c.end);
        set32(v, 57, 0x1234);   // loop address, where an ended voice stays
        std::vector<s16> out = fetch(v);
        for (int i = 0; i < 32; ++i) {
            s32 expect = i >= c.played ? 0 : c.format == rt::kAxPcm16 ? 100 + i : (i + 1) * 256;
            ASSERT_EQ(out[i], expect) << "format " << c.format << " sample " << i;
        }
        EXPECT_EQ(v.w[7], 0);
        EXPECT_EQ(get32(v, 61), 0x1234u);
    }
}

// One ADPCM frame: header byte, then 14 nibbles.
std::vector<u8> frame(u8 header, const std::vector<int>& nibbles) {
    std::vector<u8> f{header};
    for (size_t i = 0; i < 14; i += 2) f.push_back(static_cast<u8>((nibbles[i] & 0xF) << 4 | (nibbles[i + 1] & 0xF)));
    return f;
}

TEST_F(AxMixer, AdpcmFramesDecode) {
    const std::vector<int> nib = {1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2};
    struct Case {
        u8 header;
        s16 c1, c2, h1, h2;
        std::vector<s32> expect;   // the first samples
    } cases[] = {
        // Scale 0, zero coefficients: the nibbles themselves.
        {0x00, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2}},
        // Scale 3: each nibble times 8, negative ones too.
        {0x03, 0, 0, 0, 0, {8, 16, 24, 32, 40, 48, 56, -64, -56, -48, -40, -32, -24, -16}},
        // Pair 1 = (1024, 512), scale 2, history 100 and -50: 4n + (1024 h1 + 512 h2 + 1024) >> 11.
        {0x12, 1024, 512, 100, -50, {42, 54, 50, 55, 60}},
        // Scale 15 clamps both ways.
        {0x0F, 0, 0, 0, 0, {32767, 32767, 32767, 32767, 32767, 32767, 32767, -32767, -32767}},
    };
    for (const Case& c : cases) {
        aramBytes(0x2000, frame(c.header, nib));
        AxDecoder d{};
        d.format = rt::kAxAdpcm;
        d.current = 2 * 0x2000;
        d.end = d.current + 100;
        d.coef[2] = c.c1;
        d.coef[3] = c.c2;
        d.hist1 = c.h1;
        d.hist2 = c.h2;
        for (size_t i = 0; i < c.expect.size(); ++i)
            ASSERT_EQ(rt::axDecodeSample(d), c.expect[i]) << "header " << int(c.header) << " sample " << i;
        EXPECT_EQ(d.predScale, c.header);
    }
}

TEST_F(AxMixer, AdpcmEndOnAFrameHeaderEndsEarlier) {
    // Two frames of nibble 1 at scale 0: samples are 1 until the end.
    std::vector<u8> f = frame(0x00, std::vector<int>(14, 1));
    std::vector<u8> two = f;
    two.insert(two.end(), f.begin(), f.end());
    aramBytes(0x3000, two);
    u32 start = 2 * 0x3000;
    // End at nibble 16 (the next header) plays 14 samples; at 17, 14 too; at 18, 15; at 15, 14.
    for (auto [end, played] : {std::pair{start + 16, 14}, {start + 17, 14}, {start + 18, 15}, {start + 15, 14}, {start + 5, 4}}) {
        AxVoiceBlock v = voice(rt::kAxAdpcm, start, end);
        std::vector<s16> out = fetch(v);
        int n = static_cast<int>(std::count(out.begin(), out.end(), 1));
        EXPECT_EQ(n, played) << "end " << end - start;
        EXPECT_EQ(std::count(out.begin(), out.begin() + played, 1), played);
        EXPECT_EQ(v.w[7], 0);
    }
}

TEST_F(AxMixer, LoopReloadsHistoryUnlessStreaming) {
    // Pair 0 = (2048, 0): each sample is 2^scale n + the previous sample.
    aramBytes(0x5000, frame(0x00, std::vector<int>(14, 1)));
    for (bool stream : {false, true}) {
        AxVoiceBlock v = voice(rt::kAxAdpcm, 2 * 0x5000, 2 * 0x5000 + 4);   // three samples, then the loop
        v.w[63] = 2048;
        v.w[55] = 1;           // loop
        v.w[8] = stream;
        set32(v, 57, 2 * 0x5000 + 2);   // loop to the first sample, after the header
        v.w[90] = 0x01;        // scale 1 after the loop
        v.w[91] = 1000;
        v.w[92] = 0;
        std::vector<s16> out = fetch(v);
        std::vector<s16> expect = stream ? std::vector<s16>{1, 2, 3, 5, 7, 9, 11}
                                         : std::vector<s16>{1, 2, 3, 1002, 1004, 1006, 1002};
        EXPECT_EQ(std::vector<s16>(out.begin(), out.begin() + 7), expect) << "stream " << stream;
        EXPECT_EQ(v.w[7], 1);
    }
}

TEST_F(AxMixer, EndInsideASubFrameSilencesTheRest) {
    aramPcm16(0x600, std::vector<s16>(200, 1000));
    AxVoiceBlock v = voice(rt::kAxPcm16, 0x600, 0x600 + 64 + 9);   // the 74th sample is the last
    set32(v, 57, 0x600);
    // Bus 1's volume ramps by 1 a sample from 0, so it counts the samples mixed.
    v.w[6] = 8;
    v.w[12] = 1;
    putVoice(kVoiceA, v);
    rt::axProcessVoices(kVoiceA);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(g_axBus[0][i], i < 74 ? 1000 : 0) << i;
    AxVoiceBlock after = getVoice(kVoiceA);
    EXPECT_EQ(after.w[7], 0);
    EXPECT_EQ(get32(after, 61), 0x600u);
    EXPECT_EQ(after.w[11], 96);   // sub-frames 0 to 2 were mixed, 3 and 4 not
    EXPECT_EQ(after.w[41], 0);    // sub-frame 2 ended on silence
}

TEST_F(AxMixer, MixerControlBitsChooseTheBuses) {
    aramPcm16(0x700, std::vector<s16>(200, 2000));
    struct Case {
        u16 mc;
        std::set<u32> buses;
    } cases[] = {{0, {0, 1}}, {4, {0, 1, 2}}, {1, {0, 1, 3, 4}}, {5, {0, 1, 2, 3, 4, 5}},
                 {2, {0, 1, 6, 7}}, {6, {0, 1, 2, 6, 7, 8}}, {7, {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const Case& c : cases) {
        for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
        AxVoiceBlock v = voice(rt::kAxPcm16, 0x700, 0x700 + 190);
        v.w[6] = c.mc;
        for (u32 w = 9; w <= 25; w += 2) v.w[w] = 0x8000;
        putVoice(kVoiceA, v);
        rt::axProcessVoices(kVoiceA);
        for (u32 b = 0; b < 9; ++b) EXPECT_EQ(g_axBus[b][37], c.buses.count(b) ? 2000 : 0) << "mc " << c.mc << " bus " << b;
    }
}

TEST_F(AxMixer, VolumeRampsOnlyWithTheRampBit) {
    aramPcm16(0x700, std::vector<s16>(200, 2000));
    for (bool ramp : {false, true}) {
        for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
        AxVoiceBlock v = voice(rt::kAxPcm16, 0x700, 0x700 + 190);
        v.w[6] = ramp ? 8 : 0;
        v.w[9] = 0x4000;
        v.w[10] = 0x0100;   // per sample
        v.w[51] = 0;
        putVoice(kVoiceA, v);
        rt::axProcessVoices(kVoiceA);
        for (u32 i : {0u, 1u, 31u, 32u, 159u}) {
            u32 vol = ramp ? 0x4000 + 0x100 * i : 0x4000;
            EXPECT_EQ(g_axBus[0][i], static_cast<s32>(2000 * vol >> 15)) << "ramp " << ramp << " sample " << i;
        }
        EXPECT_EQ(getVoice(kVoiceA).w[9], ramp ? 0x4000 + 0x100 * 160 : 0x4000);
    }
}

TEST_F(AxMixer, ProductsAreClampedAtEitherEnd) {
    // Volume 0x8000 is 1.0: -32768 would pass through as -32768, and is clamped to -32767;
    // volume 0xFFFF nearly doubles. Volume 0 leaves the bus and sets the last sample to 0.
    struct Case {
        u16 vol;
        s16 in;
        s32 out;
    } cases[] = {{0x8000, -32768, -32767}, {0x8000, 32767, 32767}, {0xFFFF, 20000, 32767}, {0xFFFF, -20000, -32767},
                 {0x7FFF, -32768, -32767}, {0x7FFF, 32767, 32766}, {0x4000, -3, -2}, {0, 12345, 0}};
    for (const Case& c : cases) {
        s16 s[rt::kAxSubFrame];
        std::fill(std::begin(s), std::end(s), c.in);
        s32 bus[rt::kAxSubFrame] = {};
        bus[31] = 1;
        u16 vol = c.vol, last = 0x5555;
        rt::axMixInto(bus, s, vol, 0, last, false);
        EXPECT_EQ(bus[0], c.out) << c.vol << " " << c.in;
        EXPECT_EQ(bus[31], c.out + 1);
        EXPECT_EQ(static_cast<s16>(last), c.out);
        EXPECT_EQ(vol, c.vol);
    }
}

TEST_F(AxMixer, EnvelopeScalesAndAdvances) {
    aramPcm16(0x700, std::vector<s16>(200, 30000));
    AxVoiceBlock v = voice(rt::kAxPcm16, 0x700, 0x700 + 190);
    v.w[50] = 0xFFFF;   // nearly twice: clamped
    v.w[51] = 0xFF00;   // -0x100 a sample, modulo 65536
    putVoice(kVoiceA, v);
    rt::axProcessVoices(kVoiceA);
    for (u32 i : {0u, 31u, 32u, 100u}) {
        s32 env = (0xFFFF - 0x100 * static_cast<s32>(i)) & 0xFFFF;
        EXPECT_EQ(g_axBus[0][i], std::min(30000 * env >> 15, 32767)) << i;
    }
    EXPECT_EQ(getVoice(kVoiceA).w[50], (0xFFFF - 0x100 * 160) & 0xFFFF);
}

TEST_F(AxMixer, ResamplingAtRatioOneLagsTwoInputs) {
    std::vector<s16> in;
    for (int i = 0; i < 200; ++i) in.push_back(static_cast<s16>(10 * i + 1));
    aramPcm16(0x900, in);
    AxVoiceBlock v = voice(rt::kAxPcm16, 0x900, 0x900 + 190);
    v.w[4] = 1;   // linear interpolation
    set32(v, 83, 0x10000);
    v.w[88] = 77;
    v.w[89] = 88;
    std::vector<s16> out = fetch(v, 2);
    EXPECT_EQ(out[0], 77);   // fraction 0 gives word 88
    EXPECT_EQ(out[1], 88);
    for (int i = 2; i < 64; ++i) ASSERT_EQ(out[i], in[i - 2]) << i;
    EXPECT_EQ(v.w[85], 0);
    EXPECT_EQ(get32(v, 61), 0x900u + 64);
}

TEST_F(AxMixer, ResamplingInterpolatesAndCapsTheRatio) {
    std::vector<s16> in;
    for (int i = 0; i < 600; ++i) in.push_back(static_cast<s16>(i % 2 ? 1000 : -1000));
    aramPcm16(0xA00, in);
    AxVoiceBlock half = voice(rt::kAxPcm16, 0xA00, 0xA00 + 590);
    half.w[4] = 1;
    set32(half, 83, 0x8000);
    std::vector<s16> out = fetch(half);
    // Between -1000 and 1000 at fraction one half: 0; on whole positions the input itself.
    EXPECT_EQ(out[4], -1000);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 1000);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(get32(half, 61), 0xA00u + 16);

    // A ratio of nearly 65536 is taken as 8: a sub-frame consumes 256 inputs.
    AxVoiceBlock fast = voice(rt::kAxPcm16, 0xA00, 0xA00 + 590);
    fast.w[4] = 1;
    set32(fast, 83, 0xFFFFFFFF);
    fetch(fast);
    EXPECT_EQ(get32(fast, 61), 0xA00u + 256);
    EXPECT_EQ(fast.w[85], 0);
}

TEST_F(AxMixer, UpdatesApplyPerSubFrameAndStartAVoice) {
    aramPcm16(0xB00, std::vector<s16>(200, 300));
    AxVoiceBlock v = voice(rt::kAxPcm16, 0xB00, 0xB00 + 190);
    v.w[7] = 0;
    v.w[35] = 1;   // sub-frame 1: one record (ignored index)
    v.w[36] = 2;   // sub-frame 2: start the voice and set bus 0's volume
    v.w[37] = 0;
    set32(v, 39, kUpdates);
    put16(kUpdates, 200);
    put16(kUpdates + 2, 0xFFFF);
    put16(kUpdates + 4, 7);
    put16(kUpdates + 6, 1);
    put16(kUpdates + 8, 9);
    put16(kUpdates + 10, 0x4000);
    putVoice(kVoiceA, v);
    rt::axProcessVoices(kVoiceA);
    EXPECT_EQ(g_axBus[0][63], 0);
    EXPECT_EQ(g_axBus[0][64], 150);
    EXPECT_EQ(g_axBus[0][159], 150);
    EXPECT_EQ(getVoice(kVoiceA).w[7], 1);
}

TEST_F(AxMixer, SampleAddressesWrapAtTheEndOfAram) {
    // PCM16 from the last sample of ARAM on: the next sample is ARAM's first, and an address
    // whose byte offset passes 32 bits wraps the same way.
    const u32 last = rt::kAramSize / 2 - 1;
    aramPcm16(last, {1111});
    aramPcm16(0, {2222, 3333});
    for (u32 cur : {last, 0xFFFFFFFFu}) {
        AxVoiceBlock v = voice(rt::kAxPcm16, cur, cur + 100);
        std::vector<s16> out = fetch(v);
        EXPECT_EQ(out[0], 1111) << cur;
        EXPECT_EQ(out[1], 2222) << cur;
        EXPECT_EQ(out[2], 3333) << cur;
    }
}

TEST_F(AxMixer, VoiceListsAreFollowedAndCut) {
    aramPcm16(0xC00, std::vector<s16>(400, 1));
    AxVoiceBlock a = voice(rt::kAxPcm16, 0xC00, 0xC00 + 390);
    set32(a, 0, kVoiceB);
    AxVoiceBlock b = voice(7, 0xC00, 0xC00 + 390);
    putVoice(kVoiceA, a);
    putVoice(kVoiceB, b);
    rt::axProcessVoices(kVoiceA);
    EXPECT_EQ(g_axBus[0][5], 1);   // the unknown format is silent
    EXPECT_EQ(getVoice(kVoiceB).w[7], 1);   // and keeps running

    // A voice whose next block is itself is mixed 256 times, then the list is cut.
    for (auto& bus : g_axBus) std::fill(std::begin(bus), std::end(bus), 0);
    a.w[55] = 1;   // loop, so it never ends
    set32(a, 57, 0xC00);
    set32(a, 0, kVoiceA);
    putVoice(kVoiceA, a);
    rt::axProcessVoices(kVoiceA);
    EXPECT_EQ(g_axBus[0][0], 256);
}

}  // namespace
