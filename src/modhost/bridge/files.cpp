/*
 * Both readers of a path turn failure into a usable result: a read that cannot go ahead gives no
 * value, and a name that cannot be converted falls back to UTF-8.
 */
#include "modhost/bridge/files.h"

#include <fstream>
#include <system_error>

namespace mh {

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maxSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken delivers fewer bytes, and this cuts off the
    // zeros left at the end.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string pathText(const std::filesystem::path& path) {
    try {
        return path.string();
    } catch (const std::exception&) {
        const auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    }
}

}  // namespace mh
