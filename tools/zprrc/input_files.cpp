/*
 * Loads one file into memory once it is known to exist, to be a regular file and to fit the limit,
 * so no buffer is allocated for an input that fails one of these checks.
 */
#include "input_files.h"

#include <filesystem>
#include <fstream>

namespace zprrctool {

bool readInputFile(const std::string& path, zprrc::u64 limit, std::vector<zprrc::u8>& out, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // An error while asking, such as a refused permission, is reported as a missing file too.
    if (ec || !fs::exists(status)) {
        error = path + ": no such file";
        return false;
    }
    // A folder, a device or a pipe has no size to check and may never end.
    if (!fs::is_regular_file(status)) {
        error = path + ": not a regular file";
        return false;
    }
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = path + ": can't read";
        return false;
    }
    if (size > limit) {
        error = path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                " a valid file can have";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    out.assign(size, 0);
    // A file that shrank since its size was taken fails the read, and one that grew fails the peek
    // for end of file. An empty file passes both.
    if (!f || !f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)) ||
        f.peek() != std::ifstream::traits_type::eof()) {
        error = path + ": can't read (or it changed while read)";
        return false;
    }
    return true;
}

}  // namespace zprrctool
