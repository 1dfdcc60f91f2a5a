// The launcher's art made from the player's disc, and the images made without one. Pure:
// no window is needed for any of these.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "runtime/assets/gvr.h"

namespace launcher {

using RgbaImage = rt::GvrTexture;

inline constexpr int kAtlasCell = 84, kAtlasColumns = 16, kAtlasRows = 14;
inline constexpr int kAtlasWidth = kAtlasCell * kAtlasColumns, kAtlasHeight = kAtlasCell * kAtlasRows;
inline constexpr int kGlyphScale = 3, kGlyphMargin = 6;
inline constexpr int kBackgroundWidth = 640, kBackgroundHeight = 1024;
inline constexpr int kBubbleSide = 64;

// The 64 x 64 soft disc with a bright rim that stands in for missing mote art.
RgbaImage bubbleImage(float r, float g, float b);
// The scrolling background: six title pictures (3 to 8) placed on a transparent 640 x 1024
// canvas. The list holds at least 9 pictures.
RgbaImage titleBackground(const std::vector<RgbaImage>& title);
// The glyph atlas of the game's font (16 x 14 cells of 84 pixels, each glyph three times
// enlarged, white over a black outline), and each glyph's first inked column and inked width.
RgbaImage fontAtlas(const std::vector<std::uint8_t>& font, std::array<std::int32_t, 224>& left,
                    std::array<std::int32_t, 224>& width);

}  // namespace launcher
