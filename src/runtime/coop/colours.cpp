/*
 * Recolours the CMPR textures of the players' characters, either in the game's memory or in copies
 * handed out while a slot is drawn. visitCharacter pairs each texture of a character with a
 * RecolourJob built from the chosen colours. applyColours runs these jobs in place, starting from
 * saved texels, while setSlotTextureJobs stores them by texel address. For the second path,
 * setTextureSlot then selects a slot and installs recolouredTexture as the hook that builds and
 * returns the copies. sendColours ties this together: it reapplies colours after a change and
 * sends the player's own to the partner.
 */
#include "runtime/coop/colours.h"
#include "runtime/gx/textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/coop/game.h"
#include "runtime/coop/settings.h"
#include "runtime/frontend/frame_handoff.h"

namespace rt::coop {

// Indexed by colour slot. The kind picks the test in partWeight, and only kind 0 uses the hue
// range and the saturation limit. A range such as 345 to 12 runs through 0.
const std::array<HueSpec, 12> kHueSpecs = {{
    {0, 195, 255, 0.3f},
    {3, 0, 0, 0},
    {0, 345, 12, 0.55f},
    {3, 0, 0, 0},
    {0, 20, 55, 0.4f},
    {0, 345, 12, 0.55f},
    {0, 345, 12, 0.5f},
    {1, 0, 0, 0},
    {0, 205, 265, 0.35f},
    {0, 38, 65, 0.5f},
    {2, 0, 0, 0},
    {0, 345, 15, 0.5f},
}};

// Indexed by character, 0 to 10; used when no colour was chosen, which a negative slot value
// marks.
const std::array<u32, 11> kNameTagColours = {0x4070FF, 0xE83030, 0xF0B030, 0xE83030, 0xF04040, 0xF4F4F4,
                                             0xF0B030, 0xE83030, 0xF080C0, 0xF8E040, 0xF8E8A0};
// The colour slot that stands for characters 0 to 7 in tags and chat (vehicles: their riders').
constexpr int kTagSlot[8] = {0, 2, 4, 5, 6, 7, 4, 5};

namespace {

// Starts true so that the first sendColours applies and sends the colours without waiting for a
// change.
std::atomic<bool> s_ownChanged{true};

// The texels as they were before recolouring, and the hash of what was last left in memory. A
// different hash there means something else has written the texels since.
struct SavedTexels {
    std::vector<u8> texels;
    u64 written = 0;
};
std::unordered_map<u32, SavedTexels> s_saved;
constexpr std::size_t kMaxSaved = 512;

// 64-bit FNV-1a, used here only to notice changes.
u64 hashBytes(const u8* p, std::size_t n) {
    u64 h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Takes the shorter way round the circle: 350 and 12 differ by 338, so the distance is 22.
float hueDistance(float h, float e) {
    const float d = std::fabs(h - e);
    return std::min(d, 360 - d);
}

}  // namespace

// A negative colour means the part keeps its own, so it takes no place in the job. Parts beyond
// the second are ignored.
void RecolourJob::add(int slot, std::int32_t colour) {
    if (colour < 0 || parts >= 2) return;
    part[parts++] = {kHueSpecs[slot], ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                     (colour & 0xFF) / 255.0f};
}

float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Gives how far a colour belongs to a part, from 0 to 1. The limits are soft ramps, so shaded and
// blended texels change gradually instead of leaving hard edges.
float partWeight(const HueSpec& spec, float r, float g, float b) {
    const float v = std::max({r, g, b}), m = std::min({r, g, b}), d = v - m;
    const float s = v > 0 ? d / v : 0;
    switch (spec.kind) {
        case 3: return smoothstep(0.15f, 0.3f, s) * smoothstep(0.03f, 0.1f, v);
        case 2: return smoothstep(0.08f, 0.2f, v) * (1 - smoothstep(0.12f, 0.22f, s));
        case 1: return smoothstep(0.45f, 0.6f, v) * (1 - smoothstep(0.12f, 0.25f, s));
        default: break;
    }
    // A near-grey colour has no usable hue, and d is a divisor below.
    if (d < 0.0001f) return 0;
    float h;
    if (v == r) h = 60 * std::fmod((g - b) / d, 6.0f);
    else if (v == g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
    // Hues between magenta and red come out negative when red is largest: 1, 0, 0.5 gives -30,
    // which becomes 330.
    if (h < 0) h += 360;
    const bool wraps = spec.highHue < spec.lowHue;
    const bool inside = wraps ? (h >= spec.lowHue || h <= spec.highHue) : (h >= spec.lowHue && h <= spec.highHue);
    // Outside the range the weight fades over 12 degrees. For 345 to 12, hue 18 is 6 degrees out
    // and keeps half.
    const float o = inside ? 0 : std::min(hueDistance(h, spec.lowHue), hueDistance(h, spec.highHue));
    const float ms = spec.minSaturation;
    return smoothstep(ms - 0.1f, ms + 0.05f, s) * (1 - smoothstep(0, 12, o)) * smoothstep(0.06f, 0.18f, v);
}

u16 recolourTexel(u16 c, const RecolourJob& job) {
    const float r = ((c >> 11) & 31) / 31.0f, g = ((c >> 5) & 63) / 63.0f, b = (c & 31) / 31.0f;
    float out[3];
    if (job.grey) {
        const float y = std::clamp(0.3f * r + 0.59f * g + 0.11f * b, 0.0f, 1.0f);
        out[0] = out[1] = out[2] = y;
    } else {
        // The chosen colour is scaled by the texel's brightest channel, so dark texels stay dark
        // and the shading survives.
        const float v = std::max({r, g, b});
        out[0] = r, out[1] = g, out[2] = b;
        for (int i = 0; i < job.parts; ++i) {
            const RecolourPart& p = job.part[i];
            const float w = partWeight(p.spec, r, g, b);
            if (w <= 0) continue;
            // Each shift is measured from the original channel rather than from out, so two parts
            // add up regardless of their order. At weight 1 a single part gives exactly p.r * v.
            out[0] += w * (p.r * v - r);
            out[1] += w * (p.g * v - g);
            out[2] += w * (p.b * v - b);
        }
    }
    const auto channel = [](float x, float scale) {
        return static_cast<u16>(std::lround(std::clamp(x, 0.0f, 1.0f) * scale));
    };
    return static_cast<u16>(channel(out[0], 31) << 11 | channel(out[1], 63) << 5 | channel(out[2], 31));
}

// Only the two end colours are recoloured; the decoder derives the others from them. The order of
// the two also selects the block's mode, so it has to be kept whatever the new colours are.
void recolourCmprBlock(u8 block[8], const RecolourJob& job) {
    const u16 c0 = static_cast<u16>(block[0] << 8 | block[1]), c1 = static_cast<u16>(block[2] << 8 | block[3]);
    const u16 f = recolourTexel(c0, job), g = recolourTexel(c1, job);
    if (f == c0 && g == c1) return;
    u32 indices = static_cast<u32>(block[4]) << 24 | block[5] << 16 | block[6] << 8 | block[7];
    u16 e0 = f, e1 = g;
    if (c0 > c1) {   // four colours
        // Swapping the ends reverses the palette, so the low bit of every index flips: 0 with 1,
        // and 2 with 3.
        if (f < g) {
            e0 = g, e1 = f;
            indices ^= 0x55555555;
        } else if (f == g) {
            // Equal ends would select the three-colour mode and turn index 3 transparent, so the
            // first must stay larger. 0xFFFF cannot be raised, so there the second is lowered.
            e0 = f == 0xFFFF ? 0xFFFF : static_cast<u16>(f + 1);
            e1 = f == 0xFFFF ? 0xFFFE : f;
        }
    } else if (g < f) {   // three colours, index 3 transparent: swap 0 and 1 only
        // Index 2 is the midpoint, the same in either order, and index 3 must remain transparent,
        // so neither is touched. Equal ends already select this mode and need no swap.
        e0 = g, e1 = f;
        u32 swapped = 0;
        for (int i = 0; i < 16; ++i) {
            u32 k = (indices >> (2 * i)) & 3;
            if (k < 2) k ^= 1;
            swapped |= k << (2 * i);
        }
        indices = swapped;
    }
    block[0] = static_cast<u8>(e0 >> 8), block[1] = static_cast<u8>(e0);
    block[2] = static_cast<u8>(e1 >> 8), block[3] = static_cast<u8>(e1);
    block[4] = static_cast<u8>(indices >> 24), block[5] = static_cast<u8>(indices >> 16);
    block[6] = static_cast<u8>(indices >> 8), block[7] = static_cast<u8>(indices);
}

// Characters outside 0 to 10 get white. A chosen colour wins for 0 to 7; the rest use the table.
u32 playerColour(int character, const ColourSlots& colours) {
    if (character > 10 || character < 0) return 0xFFFFFF;
    if (character <= 7 && colours[kTagSlot[character]] >= 0) return static_cast<u32>(colours[kTagSlot[character]]);
    return kNameTagColours[character];
}

ColourSlots ownColours() {
    std::lock_guard<std::mutex> lock(writerMutex());
    return settings().colours;
}

// Uses the character chosen beforehand until co-op play runs and the player's data exists, then
// the one in that data.
u32 ownChatColour() {
    const CoopState& st = state();
    int character = static_cast<int>(rd32(kChosenCharacter1));
    if (st.coopPlay)
        if (const u32 d = playerData(st.ownSlot)) character = static_cast<int>(rd8(d + 1));
    return playerColour(character, ownColours());
}

namespace {

// Recolours one texture record in place from its saved texels.
bool cmprTexels(u32 texture, bool checkUse, u32& texels, u32& size);

void recolourTexture(u32 texture, const RecolourJob& job) {
    u32 texels, size;
    if (!cmprTexels(texture, true, texels, size)) return;
    if (s_saved.size() > kMaxSaved) s_saved.clear();
    SavedTexels& e = s_saved[texels];
    u8* p = hostp(texels);
    // Saves the texels on first sight, and again when their size or contents no longer match what
    // was written last.
    if (e.texels.size() != size || hashBytes(p, size) != e.written) e.texels.assign(p, p + size);
    // Starting from the saved texels keeps successive colours from building on each other, and a
    // job without parts restores the original look.
    std::memcpy(p, e.texels.data(), size);
    if (job.parts > 0)
        for (u32 i = 0; i < size; i += 8) recolourCmprBlock(p + i, job);
    e.written = hashBytes(p, size);
}

// The character textures of a slot's player data with the job each takes, by the rows of
// the character's lists.
using TextureVisit = std::function<void(u32 texture, const RecolourJob& job)>;

// A list holds the address of its entries and their count. Entries are 12 bytes apart with the
// texture record's address at offset 8. At most 64 are visited, but jobOf still receives the full
// count.
void visitList(u32 list, const std::function<RecolourJob(u32 entry, u32 count)>& jobOf, const TextureVisit& visit) {
    if (!inMainMemory(list)) return;
    const u32 entries = rd32(list), count = rd32(list + 4);
    if (!inMainMemory(entries)) return;
    for (u32 i = 0; i < std::min(count, 64u); ++i) visit(rd32(entries + 12 * i + 8), jobOf(i, count));
}

void visitCharacter(u32 data, const ColourSlots& colours, const TextureVisit& visit) {
    const int character = static_cast<int>(rd8(data + 1));
    const auto one = [&](int s) {
        RecolourJob job;
        job.add(s, colours[s]);
        return job;
    };
    const auto list = [&](u32 offset) { return rd32(data + offset); };
    const auto all = [](const RecolourJob& job) { return [job](u32, u32) { return job; }; };
    switch (character) {
        case 0:
        case 1: {
            const RecolourJob effect = one(character == 0 ? 1 : 3);
            visitList(list(0x394), all(one(character == 0 ? 0 : 2)), visit);
            // This list sits at a fixed address instead of in the player data. Only entries 0 to
            // 26 take the effect colour; the others get an empty job.
            visitList(character == 0 ? 0x803AD4C8 : 0x803AD4D0,
                      [&](u32 i, u32) { return i <= 26 ? effect : RecolourJob{}; }, visit);
            break;
        }
        case 2: visitList(list(0x3B0), all(one(4)), visit); break;
        case 3: visitList(list(0x360), all(one(5)), visit); break;
        case 4:
        case 5:
            visitList(list(0x3F0), all(one(character == 4 ? 6 : 7)), visit);
            visitList(list(0x3F4), all(one(character == 4 ? 6 : 7)), visit);
            break;
        case 6:
        case 7: {   // the vehicles: their own parts on the first entries of their full list
            const bool six = character == 6;
            const u32 full = six ? 31 : 47;
            RecolourJob own;
            own.add(six ? 8 : 10, colours[six ? 8 : 10]);
            own.add(six ? 9 : 11, colours[six ? 9 : 11]);
            const RecolourJob rider = one(six ? 4 : 5);
            // The vehicle's own colours go to entries 0 to 2, and only in a list of exactly 31 or
            // 47 entries. Everything else takes the rider's colour.
            const auto jobOf = [&](u32 i, u32 count) { return count == full && i <= 2 ? own : rider; };
            visitList(list(0x448), jobOf, visit);
            visitList(list(0x444), jobOf, visit);
            break;
        }
        default: break;
    }
}

// The texel address and size of a CMPR texture record that may be recoloured.
bool cmprTexels(u32 texture, bool checkUse, u32& texels, u32& size) {
    if (!inMainMemory(texture) || (checkUse && rd32(texture + 16) > 1)) return false;
    const u32 header = rd32(texture + 12);
    if (!inMainMemory(header) || rd32(header + 4) != 14) return false;
    size = rd32(header + 24), texels = rd32(header + 32);
    // CMPR blocks are 8 bytes, so the size must be a multiple of that. The end is computed in 64
    // bits because a 32-bit sum could wrap past the upper bound.
    return size >= 8 && size <= 0x40000 && size % 8 == 0 && texels >= 0x80000000u && u64{texels} + size <= 0x81800000u;
}

// Draw-time recolouring: per slot, the jobs by texel address; the copies made from them; and
// the copies replaced, kept until no queued or history frame can still point at them.
struct SlotJob {
    u32 size;
    RecolourJob job;
};
std::unordered_map<u32, SlotJob> s_slotJobs[8];
struct Copy {
    u64 sourceHash = 0, jobHash = 0;
    std::unique_ptr<u8[]> buffer;
};
// Keyed by slot and texel address, since slots that share a model need different copies of the
// same texels.
std::map<std::pair<int, u32>, Copy> s_copies;
struct Retired {
    u64 frame;
    std::unique_ptr<u8[]> buffer;
};
std::deque<Retired> s_retired;
int s_textureSlot = -1;
std::function<u64()> s_frameCount = [] { return gxFrameCount(); };

}  // namespace

u64 RecolourJob::hash() const {
    u64 h = hashBytes(reinterpret_cast<const u8*>(&grey), 1);
    h = (h ^ static_cast<u64>(parts)) * 0x100000001b3ull;
    for (int i = 0; i < parts; ++i) h = (h ^ hashBytes(reinterpret_cast<const u8*>(&part[i]), sizeof part[i])) * 0x100000001b3ull;
    return h;
}

void applyColours(u32 slot, const ColourSlots& colours) {
    const u32 data = playerData(slot);
    if (!data || rd8(data + 1) > 7) return;
    visitCharacter(data, colours, recolourTexture);
}

// Replaces the slot's jobs; a null colours makes the whole character grey. Slots 4 to 7 are only
// cleared, and textures with nothing to change get no job.
void setSlotTextureJobs(u32 slot, const ColourSlots* colours) {
    if (slot >= 8) return;
    s_slotJobs[slot].clear();
    const u32 data = slot < 4 ? playerData(slot) : 0;
    if (!data || rd8(data + 1) > 7) return;
    ColourSlots none;
    none.fill(-1);
    visitCharacter(data, colours ? *colours : none, [&](u32 texture, const RecolourJob& job) {
        RecolourJob j = job;
        if (!colours) j = RecolourJob{}, j.grey = true;
        if (!j.grey && j.parts == 0) return;
        u32 texels, size;
        if (cmprTexels(texture, !j.grey, texels, size)) s_slotJobs[slot][texels] = {size, j};
    });
}

// Call it after setSlotTextureJobs: whether the slot has jobs is tested here, and a slot without
// them removes the hook.
void setTextureSlot(int slot) {
    s_textureSlot = slot >= 0 && slot < 8 && !s_slotJobs[slot].empty() ? slot : -1;
    // Draw-time recolouring goes through the translator's texture-load hook.
    g_gxTextureHook = s_textureSlot >= 0 ? recolouredTexture : nullptr;
}

int textureSlot() { return s_textureSlot; }

const void* recolouredTexture(u32 address, u32 format, u32, u32) {
    if (format != 14 || s_textureSlot < 0) return nullptr;
    const auto job = s_slotJobs[s_textureSlot].find(address);
    if (job == s_slotJobs[s_textureSlot].end() || job->second.size == 0) return nullptr;
    const u32 size = job->second.size;
    const u8* source = hostp(address);
    // The source is hashed on every call, so new texels at the same address rebuild the copy just
    // as a new job does.
    const u64 sourceHash = hashBytes(source, size), jobHash = job->second.job.hash();
    Copy& copy = s_copies[{s_textureSlot, address}];
    if (!copy.buffer || copy.sourceHash != sourceHash || copy.jobHash != jobHash) {
        const u64 frame = s_frameCount();
        // The old buffer is set aside instead of freed, so a pointer returned earlier stays valid
        // and the new buffer gets a different address.
        if (copy.buffer) s_retired.push_back({frame, std::move(copy.buffer)});
        while (!s_retired.empty() && frame - s_retired.front().frame > kRetireFrames) s_retired.pop_front();
        copy.buffer = std::make_unique<u8[]>(size);
        std::memcpy(copy.buffer.get(), source, size);
        for (u32 i = 0; i < size; i += 8) recolourCmprBlock(copy.buffer.get() + i, job->second.job);
        copy.sourceHash = sourceHash;
        copy.jobHash = jobHash;
    }
    return copy.buffer.get();
}

std::size_t retiredCopies() { return s_retired.size(); }
void setFrameCounter(std::function<u64()> counter) {
    s_frameCount = counter ? std::move(counter) : std::function<u64()>([] { return gxFrameCount(); });
}

void applyAllColours() {
    const CoopState& st = state();
    const ColourSlots own = ownColours();
    applyColours(st.ownSlot, own);
    if (playerData(st.partnerSlot)) applyColours(st.partnerSlot, partner().colours);
    // Slot 0 takes the player's own colours, slot 1 is drawn grey and slot 2 takes the partner's.
    if (st.partnerSlot == 2) {   // one model in three slots: recoloured while each slot draws
        setSlotTextureJobs(0, &own);
        setSlotTextureJobs(1, nullptr);
        setSlotTextureJobs(2, &partner().colours);
    }
}

void markColoursChanged() { s_ownChanged = true; }
bool takeColoursChanged() { return s_ownChanged.exchange(false); }

void sendColours() {
    CoopState& st = state();
    PartnerState& p = partner();
    // Runs once, as soon as slot 1 has player data; the flag then stops it from repeating on each
    // call.
    if (isRivalLevel(currentLevel()) && !st.rivalColoursApplied && playerData(1)) {
        st.rivalColoursApplied = true;
        applyAllColours();
    }
    // Reading the flag also clears it, before the colours are read, so a change arriving meanwhile
    // is picked up by the next call.
    const bool changed = takeColoursChanged();
    if (changed) {
        const ColourSlots own = ownColours();
        applyColours(st.ownSlot, own);
        if (isRivalLevel(currentLevel())) setSlotTextureJobs(0, &own);
    }
    // Outside co-op play the flag stays set, so the partner's colours are applied once play
    // begins.
    if (p.coloursChanged && st.coopPlay) {
        applyAllColours();
        p.coloursChanged = false;
    }
    // Besides changes, the colours are sent again on every 120th counted call; a call with a
    // change does not advance the counter.
    if (changed || ++st.colourCalls % 120 == 0) {
        ColoursMsg m;
        const ColourSlots own = ownColours();
        std::copy(own.begin(), own.end(), m.slots);
        link().send(static_cast<u8>(GameMsg::Colours), &m, sizeof m);
    }
}

// Forgets everything tied to texel addresses and frees the copies, so no pointer from
// recolouredTexture may be used afterwards. With the slot at -1 a hook still installed returns
// null, and the raised flag makes the next sendColours apply and send again.
void resetColourCaches() {
    s_saved.clear();
    for (auto& jobs : s_slotJobs) jobs.clear();
    s_copies.clear();
    s_retired.clear();
    s_textureSlot = -1;
    s_ownChanged = true;
}

}  // namespace rt::coop
