// The disc readers read from a file: each input is written to one file of the process's own,
// removed when the process ends.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/temp_folder.h"

namespace fuzzdisc {

inline const std::filesystem::path& writeInput(const std::uint8_t* data, std::size_t size) {
    static const zprxtest::TemporaryFolder folder("zprx-fuzz");
    static const std::filesystem::path path = folder / "input.iso";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

}  // namespace fuzzdisc
