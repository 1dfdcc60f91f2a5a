// Disc images written by the fixture writer into a temporary folder of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/elf32.h"
#include "common/temp_folder.h"
#include "mkdisc/disc_writer.h"

namespace testdisc {

namespace fs = std::filesystem;

using TempFolder = zprxtest::TemporaryFolder;

inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> readBytes(const fs::path& p) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(fixture::readFileBytes(p.string(), bytes)) << p;
    return bytes;
}

inline void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(fixture::writeFileBytes(p.string(), bytes)) << p;
}

// The image of the content; padTo extends it with a hole (no disc space) to that size.
inline std::vector<std::uint8_t> imageOf(const fixture::DiscContent& content) {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(fixture::buildDiscImage(content, image, error)) << error;
    return image;
}

inline void writeImage(const fs::path& p, const std::vector<std::uint8_t>& image, std::uint64_t padTo = 0) {
    writeBytes(p, image);
    if (padTo) fs::resize_file(p, padTo);
}

inline void addFile(fixture::DiscContent& content, const std::string& path, std::vector<std::uint8_t> data) {
    std::string error;
    ASSERT_TRUE(fixture::addDiscFile(content.root, path, std::move(data), error)) << error;
}

}  // namespace testdisc
