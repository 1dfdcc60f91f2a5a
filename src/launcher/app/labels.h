// The launcher's label images: its big words and two sentences, carried as run-length
// coverage maps and shaded into RGBA images (gradient fill, dark outline, soft drop shade)
// the first time they are drawn. Pure: no window is needed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "launcher/app/disc_art.h"

namespace launcher {

inline constexpr int kLabelCount = 13;
inline constexpr int kLabelBorder = 11;

// One label: coverage data as pairs (n, v), each n + 1 pixels of coverage v, row by row.
struct LabelData {
    const char* name;
    int width, height;
    const std::uint8_t* runs;
    std::size_t size;
};
// play, settings, mods, quit, choosedisc, back, setup, coop, cancel, tryagain, update,
// nodisc and wrongdisc (made at build time by tools/mklabels).
extern const std::array<LabelData, kLabelCount> kLabelTable;

// The runs read while two bytes remain, cut or padded with zeros to width x height.
std::vector<std::uint8_t> decodeRuns(const std::uint8_t* runs, std::size_t size, int width, int height);
// The shaded image of a w x h coverage map, kLabelBorder pixels larger on every side.
RgbaImage shadeLabel(const std::vector<std::uint8_t>& coverage, int width, int height);
// The shaded label of that name; empty for a name not in the table.
RgbaImage labelImage(std::string_view name);

}  // namespace launcher
