// The disc readers read from a file: each input is written to one file of the process's own,
// removed when the process ends.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzdisc {

inline const std::filesystem::path& writeInput(const std::uint8_t* data, std::size_t size) {
    struct File {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("zprx-fuzz-" + std::to_string(getpid()) + ".iso");
        ~File() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    };
    static File file;
    std::ofstream(file.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return file.path;
}

}  // namespace fuzzdisc
