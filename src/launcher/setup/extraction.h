// The second step of the setup: main.dol and every REL code module from the disc into memory,
// PRS-packed modules unpacked, and the SHA-1 of the game's program over all of them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/setup/step_context.h"

namespace launcher {

struct Sha1;

struct ExtractedModule {
    std::string name;   // the disc path with "/" as "_"; a packed module ends in "_prs.rel"
    std::vector<std::uint8_t> bytes;
};

struct Extraction {
    bool ok = false;
    std::vector<std::uint8_t> program;       // main.dol: header and sections as one block
    std::vector<ExtractedModule> modules;    // sorted by name, byte by byte
    std::string digest;                      // the program SHA-1
    std::string error;                       // the sentence for the player, or kCancelledText
};

// A REL header: id 1 to 4095, no links, 2 to 63 sections whose table starts at 64, 72 or 76,
// version 1 to 3.
bool looksLikeRel(std::span<const std::uint8_t> bytes);
// Feeds the name, a zero byte, the byte count as 8 bytes little-endian, then the bytes.
void hashModule(Sha1& sha, std::string_view name, std::span<const std::uint8_t> bytes);

Extraction extractProgram(const std::filesystem::path& image, const StepContext& step);

}  // namespace launcher
