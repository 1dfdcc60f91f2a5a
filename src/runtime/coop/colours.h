// Player colours: CMPR character textures recoloured in guest memory, always from a saved
// copy of their own texels, and the colours of name tags and chat lines.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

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
    u64 hash() const;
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
// Draw-time recolouring, where one model shows in several slots at once: the jobs of the
// character now in a slot (0 to 7; no colours: grey), the slot whose display routine runs
// (-1 none), and the texture-load hook that hands the GX translation a recoloured copy.
void setSlotTextureJobs(u32 slot, const ColourSlots* colours);
void setTextureSlot(int slot);
int textureSlot();
const void* recolouredTexture(u32 address, u32 format, u32 width, u32 height);
// A replaced copy stays alive this many frames, longer than any queued or history frame
// that can point at it lives.
inline constexpr u64 kRetireFrames = 120;
std::size_t retiredCopies();
// The frame count the retiring goes by (tests hand in their own).
void setFrameCounter(std::function<u64()> counter);
// Forgets the saved texels, jobs and copies (tests).
void resetColourCaches();

}  // namespace rt::coop
