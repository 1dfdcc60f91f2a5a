// Player colours: texels, CMPR blocks, whole textures in guest memory, and tag colours.
#include <cmath>
#include <cstring>

#include "game_fixture.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/game.h"
#include "runtime/coop/settings.h"

namespace {

using namespace rt;
using namespace rt::coop;
using coop_fixture::CoopGame;

u16 rgb565(float r, float g, float b) {
    return static_cast<u16>(std::lround(r * 31) << 11 | std::lround(g * 63) << 5 | std::lround(b * 31));
}
void channels(u16 c, float& r, float& g, float& b) {
    r = ((c >> 11) & 31) / 31.0f, g = ((c >> 5) & 63) / 63.0f, b = (c & 31) / 31.0f;
}
// A colour from hue (degrees), saturation and value.
u16 hsv(float h, float s, float v) {
    const float c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1)), m = v - c;
    float r = 0, g = 0, b = 0;
    if (h < 60) r = c, g = x;
    else if (h < 120) r = x, g = c;
    else if (h < 180) g = c, b = x;
    else if (h < 240) g = x, b = c;
    else if (h < 300) r = x, b = c;
    else r = c, b = x;
    return rgb565(r + m, g + m, b + m);
}

RecolourJob redBody() {
    RecolourJob job;
    job.add(0, 0xFF0000);
    return job;
}

TEST(Colours, Texels) {
    const RecolourJob job = redBody();
    const u16 blue = hsv(220, 0.8f, 0.8f);
    float r, g, b;
    channels(recolourTexel(blue, job), r, g, b);
    EXPECT_NEAR(r, 0.8f, 0.04f);   // red at the same brightness
    EXPECT_LT(g, 0.04f);
    EXPECT_LT(b, 0.04f);
    const u16 grey = rgb565(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(recolourTexel(grey, job), grey);
    // 8 degrees past the range's end: partly.
    const float w = partWeight(kHueSpecs[0], 0, 0, 0);
    EXPECT_EQ(w, 0);
    float pr, pg, pb;
    channels(hsv(263, 0.8f, 0.8f), pr, pg, pb);
    const float part = partWeight(kHueSpecs[0], pr, pg, pb);
    EXPECT_GT(part, 0.05f);
    EXPECT_LT(part, 0.95f);
    channels(hsv(240, 0.8f, 0.8f), pr, pg, pb);
    EXPECT_NEAR(partWeight(kHueSpecs[0], pr, pg, pb), 1, 1e-3);
    // Grey mode.
    RecolourJob greyJob;
    greyJob.grey = true;
    channels(recolourTexel(rgb565(1, 0, 0), greyJob), r, g, b);
    EXPECT_NEAR(r, 0.3f, 0.03f);
    EXPECT_NEAR(g, 0.3f, 0.03f);
}

TEST(Colours, WrappingRangeAndKinds) {
    EXPECT_NEAR(partWeight(kHueSpecs[2], 1, 0, 0), 1, 1e-3);       // red inside 345..12
    EXPECT_EQ(partWeight(kHueSpecs[2], 0, 1, 0), 0);               // green far outside
    EXPECT_NEAR(partWeight(kHueSpecs[7], 0.9f, 0.9f, 0.9f), 1, 1e-3);  // bright and unsaturated
    EXPECT_NEAR(partWeight(kHueSpecs[10], 0.15f, 0.15f, 0.15f), smoothstep(0.08f, 0.2f, 0.15f), 1e-5);
    EXPECT_EQ(partWeight(kHueSpecs[1], 0.5f, 0.5f, 0.5f), 0);      // any saturated colour: grey is not
}

void block(u8 out[8], u16 c0, u16 c1, u32 indices) {
    out[0] = c0 >> 8, out[1] = c0 & 0xFF, out[2] = c1 >> 8, out[3] = c1 & 0xFF;
    out[4] = indices >> 24, out[5] = indices >> 16 & 0xFF, out[6] = indices >> 8 & 0xFF, out[7] = indices & 0xFF;
}
u16 end(const u8* b, int i) { return static_cast<u16>(b[2 * i] << 8 | b[2 * i + 1]); }
u32 indices(const u8* b) { return static_cast<u32>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7]; }

TEST(Colours, CmprBlocks) {
    const RecolourJob job = redBody();
    u8 b[8];
    // Untouched colours leave the block as it is.
    block(b, rgb565(0.6f, 0.6f, 0.6f), rgb565(0.2f, 0.2f, 0.2f), 0x1B1B1B1B);
    u8 before[8];
    std::memcpy(before, b, 8);
    recolourCmprBlock(b, job);
    EXPECT_EQ(std::memcmp(b, before, 8), 0);
    // Four colours whose ends come out equal: (e + 1, e).
    RecolourJob grey;
    grey.grey = true;
    const u16 red = 0xF800, green = 32 << 5;   // the same grey: y = 0.3
    const u16 e = recolourTexel(red, grey);
    ASSERT_EQ(e, recolourTexel(green, grey));
    block(b, red, green, 0x12345678);
    recolourCmprBlock(b, grey);
    EXPECT_EQ(end(b, 0), e + 1);
    EXPECT_EQ(end(b, 1), e);
    EXPECT_EQ(indices(b), 0x12345678u);
    // A four-colour block whose ends swap order: ends swapped and indices XOR 1.
    const u16 blue = hsv(220, 0.9f, 0.9f), dim = rgb565(0.35f, 0.35f, 0.35f);
    ASSERT_LT(blue, dim);
    block(b, dim, blue, 0);   // four-colour mode needs c0 > c1: dim > blue
    const u16 f = recolourTexel(dim, job), g = recolourTexel(blue, job);
    ASSERT_LT(f, g);
    block(b, dim, blue, 0x000000E4);
    recolourCmprBlock(b, job);
    EXPECT_EQ(end(b, 0), g);
    EXPECT_EQ(end(b, 1), f);
    EXPECT_EQ(indices(b), 0x000000E4u ^ 0x55555555u);
    // A three-colour block (c0 <= c1) whose ends swap: 0 and 1 swapped, 2 and 3 kept.
    block(b, blue, dim, 0x000000E4);   // indices 3, 2, 1, 0 in the low byte
    recolourCmprBlock(b, job);
    EXPECT_EQ(end(b, 0), f);
    EXPECT_EQ(end(b, 1), g);
    EXPECT_EQ(indices(b), 0x555555E1u);   // every 0 became 1; the low byte 3, 2, 0, 1
}

TEST(Colours, TagColours) {
    ColourSlots slots;
    slots.fill(-1);
    EXPECT_EQ(playerColour(11, slots), 0xFFFFFFu);
    EXPECT_EQ(playerColour(6, slots), 0xF0B030u);
    slots[4] = 0x123456;
    EXPECT_EQ(playerColour(6, slots), 0x123456u);
    EXPECT_EQ(playerColour(2, slots), 0x123456u);
    EXPECT_EQ(playerColour(9, slots), 0xF8E040u);
}

using ColoursInPlace = CoopGame;

// One character texture: record, header and 8 blocks of texels.
u32 plantTexture(u32 at, u16 colour) {
    const u32 header = at + 0x20, texels = at + 0x100;
    wr32(at + 12, header);
    wr32(at + 16, 0);
    wr32(header + 4, 14);
    wr32(header + 24, 64);
    wr32(header + 32, texels);
    for (u32 i = 0; i < 8; ++i) {
        wr16(texels + 8 * i, colour);
        wr16(texels + 8 * i + 2, 0);
        wr32(texels + 8 * i + 4, 0);
    }
    return texels;
}

TEST_F(ColoursInPlace, RecolourFromSavedTexelsAndRestore) {
    plantPlayer(0, 2);   // character 2: the list at +0x3B0, slot 4 (hue 20 to 55)
    const u32 list = 0x80580000, entries = 0x80580010;
    wr32(playerData(0) + 0x3B0, list);
    wr32(list, entries);
    wr32(list + 4, 1);
    const u16 yellow = hsv(40, 0.9f, 0.9f);
    wr32(entries + 8, 0x80581000);
    const u32 texels = plantTexture(0x80581000, yellow);
    ColourSlots slots;
    slots.fill(-1);
    slots[4] = 0x0000FF;
    applyColours(0, slots);
    const u16 once = static_cast<u16>(rd16(texels));
    EXPECT_NE(once, yellow);
    applyColours(0, slots);   // again: from the saved texels, not compounding
    EXPECT_EQ(rd16(texels), once);
    slots.fill(-1);
    applyColours(0, slots);
    EXPECT_EQ(rd16(texels), yellow);   // the game's own texels back
    // A texture that fails the tests is left alone.
    wr32(0x80581000 + 16, 2);
    slots[4] = 0x0000FF;
    applyColours(0, slots);
    EXPECT_EQ(rd16(texels), yellow);
}

TEST_F(ColoursInPlace, VehicleListsOfOtherLengthsTakeTheRidersSlotOnly) {
    plantPlayer(0, 6);
    const u32 list = 0x80580000, entries = 0x80580010;
    wr32(playerData(0) + 0x448, list);
    wr32(list, entries);
    wr32(list + 4, 30);
    const u16 blue = hsv(230, 0.9f, 0.9f), yellow = hsv(40, 0.9f, 0.9f);
    wr32(entries + 8, 0x80590000);
    const u32 first = plantTexture(0x80590000, blue);   // slot 8's hue: would change in a list of 31
    wr32(entries + 12 + 8, 0x80591000);
    const u32 second = plantTexture(0x80591000, yellow);
    ColourSlots slots;
    slots.fill(-1);
    slots[8] = 0xFF0000;
    slots[4] = 0x0000FF;
    applyColours(0, slots);
    EXPECT_EQ(rd16(first), blue);
    EXPECT_NE(rd16(second), yellow);
    wr32(list + 4, 31);
    applyColours(0, slots);
    EXPECT_NE(rd16(first), blue);
}

TEST_F(ColoursInPlace, DrawTimeCopiesAreRemadeOnlyOnChangeAndRetiredByFrameAge) {
    u64 frame = 10;
    setFrameCounter([&] { return frame; });
    plantPlayer(1, 2);
    const u32 list = 0x80580000, entries = 0x80580010;
    wr32(playerData(1) + 0x3B0, list);
    wr32(list, entries);
    wr32(list + 4, 1);
    const u16 yellow = hsv(40, 0.9f, 0.9f);
    wr32(entries + 8, 0x80581000);
    const u32 texels = plantTexture(0x80581000, yellow);
    wr32(0x80581000 + 16, 2);   // grey jobs take textures in any use
    setSlotTextureJobs(1, nullptr);
    setTextureSlot(3);   // no jobs there
    EXPECT_EQ(textureSlot(), -1);
    EXPECT_EQ(recolouredTexture(texels, 14, 8, 8), nullptr);
    setTextureSlot(1);
    EXPECT_EQ(recolouredTexture(texels, 1, 8, 8), nullptr);   // not CMPR
    const u8* copy = static_cast<const u8*>(recolouredTexture(texels, 14, 8, 8));
    ASSERT_NE(copy, nullptr);
    RecolourJob grey;
    grey.grey = true;
    EXPECT_EQ(copy[0] << 8 | copy[1], recolourTexel(yellow, grey));
    EXPECT_EQ(rd16(texels), yellow);   // the guest's texels stay
    EXPECT_EQ(recolouredTexture(texels, 14, 8, 8), copy);   // unchanged: the same copy
    wr16(texels, hsv(100, 0.9f, 0.9f));   // the game reloaded the texture
    const void* second = recolouredTexture(texels, 14, 8, 8);
    EXPECT_NE(second, copy);
    EXPECT_EQ(retiredCopies(), 1u);
    EXPECT_EQ(copy[0] << 8 | copy[1], recolourTexel(yellow, grey));   // still alive for queued frames
    frame += kRetireFrames + 1;
    wr16(texels, yellow);
    recolouredTexture(texels, 14, 8, 8);
    EXPECT_EQ(retiredCopies(), 1u);   // the old one freed, the second retired
    setTextureSlot(-1);
    EXPECT_EQ(recolouredTexture(texels, 14, 8, 8), nullptr);
    setFrameCounter(nullptr);
}

}  // namespace
