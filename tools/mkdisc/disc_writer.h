// Writer of raw GameCube disc images for test fixtures: the header with the game's ID and
// name, the main program, and a file table of nested directories and files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// One node of the disc's file tree. Children keep the order they were added in, which is the
// order of the written file table.
struct DiscNode {
    std::string name;
    bool isDir = false;
    std::vector<std::uint8_t> data;   // files only
    std::vector<DiscNode> children;   // directories only
};

struct DiscContent {
    std::string id;                   // 6 characters
    std::string name;                 // the game's title
    std::vector<std::uint8_t> dol;
    DiscNode root{"", true, {}, {}};
};

// Adds a file at a "/"-separated path, making the directories on the way; false with a
// message when the path is empty, runs through a file or names an existing entry.
bool addDiscFile(DiscNode& root, const std::string& path, std::vector<std::uint8_t> data, std::string& error);
// Adds the files and folders of a host folder to a disc directory, each folder's entries
// sorted by name; false with a message when something cannot be read or added.
bool addHostFolder(DiscNode& dir, const std::string& folder, std::string& error);

inline constexpr std::uint32_t kDiscDolOffset = 0x2440;   // where the apploader would start

// The image: header (0x440 bytes), zeros to the main program at kDiscDolOffset, then the file
// table, then every file's data in table order, each 4-byte aligned. False with a message
// when the ID is not 6 characters, the name does not fit the header or the image passes 4 GiB.
bool buildDiscImage(const DiscContent& content, std::vector<std::uint8_t>& image, std::string& error);

}  // namespace fixture
