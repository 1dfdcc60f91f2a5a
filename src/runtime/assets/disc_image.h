// Read-only access to a raw GameCube disc image: its header, its file table, files by path
// and the main program. The table and header logic are pure functions over bytes; DiscImage
// adds the file that holds them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

inline constexpr std::size_t kDiscHeaderSize = 0x440;
inline constexpr std::uint32_t kDiscMagic = 0xC2339F3D;           // at 0x1C
inline constexpr std::uint32_t kDiscHeaderDolOffset = 0x420;      // byte offset of main.dol
inline constexpr std::uint32_t kDiscHeaderFstOffset = 0x424;      // byte offset of the file table
inline constexpr std::uint32_t kDiscHeaderFstSize = 0x428;        // its size in bytes
inline constexpr std::uint32_t kMinFileTableSize = 12, kMaxFileTableSize = 0x200000;
inline constexpr std::size_t kDolHeaderBytes = 256;
inline constexpr std::uint32_t kMaxDiscDolSize = 0x1000000;       // 16 MiB

// One file of the table: "/"-joined path without a leading slash, names as stored.
struct DiscFile {
    std::string path;
    std::uint32_t offset = 0, size = 0;
    bool operator==(const DiscFile&) const = default;
};

std::uint32_t readBe32(const std::uint8_t* p);
// Same length and characters, A-Z matching a-z.
bool equalsNoCase(std::string_view a, std::string_view b);

// The file at a "/"-separated path (empty components ignored, names compared without regard
// to case) in a file table; nothing when it is missing, names a directory or runs through a file.
std::optional<DiscFile> findDiscFile(const std::vector<std::uint8_t>& fileTable, std::string_view path);
// Every file of the table in table order.
std::vector<DiscFile> listDiscFiles(const std::vector<std::uint8_t>& fileTable);
// The length of a main program from its 256-byte header: the furthest section end, at least
// the header's size; nothing when a section reaches past 16 MiB.
std::optional<std::uint32_t> dolLength(const std::uint8_t* header);

class DiscImage {
public:
    // Checks the image and keeps its header and file table; on failure the error is one of
    // "can't open the file", "too small to be a disc image", "not a GameCube disc image" and
    // "damaged disc image (file table)".
    bool open(const std::filesystem::path& path, std::string& error);
    // Length bytes at the offset; true exactly when all of them were read.
    bool read(std::uint64_t offset, void* destination, std::uint64_t length);

    bool valid() const { return ok_; }   // the last open succeeded
    std::string gameId() const;     // 6 bytes, NULs included; empty before a successful open
    std::string gameName() const;   // the title up to its NUL
    std::uint64_t size() const { return size_; }
    bool readFile(std::string_view path, std::vector<std::uint8_t>& out);
    std::vector<DiscFile> listFiles() const;
    // Header and sections of main.dol as one block of max(256, furthest section end) bytes.
    bool readDol(std::vector<std::uint8_t>& out);
    // Length bytes at the offset into out; false, before anything is allocated, when they do
    // not lie inside the image.
    bool readRange(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out);

private:

    std::ifstream file_;
    std::vector<std::uint8_t> header_, fileTable_;
    std::uint64_t size_ = 0;
    bool ok_ = false;
};

}  // namespace rt
