// Whole-file reads of the bridge's inputs (the map files, the PC executable) and the 8-bit
// spelling of their paths in messages.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mh {

// The file's bytes; none when it cannot be opened, is no regular file or is above maxSize.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize);

// The path in the system's code page; UTF-8 for a name the code page cannot spell.
std::string pathText(const std::filesystem::path& path);

}  // namespace mh
