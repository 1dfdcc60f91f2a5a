// Player colours: CMPR character textures recoloured in guest memory, always from a saved
// copy of their own texels, and the colours of name tags and chat lines.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "ctx.h"

namespace rt::coop {

using ColourSlots = std::array<std::int32_t, 12>;

// Which texel colours a colour slot takes.
struct HueSpec {
    std::int32_t kind;   // 0 hue range, 1 bright and unsaturated, 2 dark and unsaturated, 3 any saturated
    float lowHue, highHue;   // degrees; high below low wraps through 0
    float minSaturation;
};
static_assert(sizeof(HueSpec) == 16);
extern const std::array<HueSpec, 12> kHueSpecs;

struct RecolourPart {
    HueSpec spec;
    float r, g, b;
};
struct RecolourJob {
    bool grey = false;
    int parts = 0;
    RecolourPart part[2];
    void add(int slot, std::int32_t colour);
};

float smoothstep(float a, float b, float x);
float partWeight(const HueSpec& spec, float r, float g, float b);
u16 recolourTexel(u16 rgb565, const RecolourJob& job);
// One 8-byte CMPR block in guest byte order, recoloured in place; its mode is kept.
void recolourCmprBlock(u8 block[8], const RecolourJob& job);

extern const std::array<u32, 11> kNameTagColours;
u32 playerColour(int character, const ColourSlots& colours);
u32 ownChatColour();
ColourSlots ownColours();

// In-place recolouring of the character in a slot (0 to 3) with the given colours.
void applyColours(u32 slot, const ColourSlots& colours);
// Own colours to the own slot, the partner's to the partner slot.
void applyAllColours();
void markColoursChanged();
// Takes the own-colours-changed flag (set at start).
bool takeColoursChanged();
// The per-frame colour step of the own player: re-applies what changed and sends.
void sendColours();
// Forgets the saved texels (tests).
void resetColourCaches();

}  // namespace rt::coop
