// The player's PC executable, laid out as it lies in memory from PC address 0x00400000, so
// bytes no mod wrote and no map entry describes can still be read.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "modhost/x86/types.h"

namespace mh {

class Host;

inline constexpr u32 kPcImageBase = 0x00400000;
inline constexpr u32 kPcImageMaxSize = 0x2C00000;       // ends at the PC range's last address
inline constexpr u64 kPcImageMaxFile = u64{256} << 20;   // larger files are refused unread

// The image of a 32-bit PE file at image base 0x00400000: its sections' raw data at their
// virtual addresses, headers and the rest zero; none when the file is no such executable.
std::optional<std::vector<u8>> readPcImage(std::span<const u8> file);

// Loads the file at path into host.pcImage; false (the image as it was, nothing logged) when
// it cannot be read or is refused.
bool loadPcImage(Host& host, const std::filesystem::path& path);

}  // namespace mh
