// Items of the file system by UTF-8 path, over std::filesystem on every system.
#include <chrono>
#include <filesystem>

#include "platform/platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Going through char8_t makes std::filesystem read the bytes as UTF-8. A plain char string would
// be taken in the system's own narrow encoding, which on Windows is normally a code page.
fs::path hostPath(const std::string& path) {
    const auto* bytes = reinterpret_cast<const char8_t*>(path.data());
    return fs::path(std::u8string(bytes, bytes + path.size()));
}

}  // namespace

ItemStatus itemStatus(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(hostPath(path), ec);
    ItemStatus item;
    // fs::status follows links, so a link whose target is gone counts as missing. A path that
    // can't be examined gets the same answer, with every field at its default.
    if (ec || !fs::exists(status)) return item;
    item.exists = true;
    item.folder = fs::is_directory(status);
    if (!item.folder) {
        const std::uintmax_t size = fs::file_size(hostPath(path), ec);
        item.sizeKnown = !ec;
        // On failure file_size returns the largest uintmax_t, which must not pass for a size.
        item.size = item.sizeKnown ? size : 0;
    }
    // The call sets ec afresh, so a failed size query does not make the time unknown.
    const fs::file_time_type written = fs::last_write_time(hostPath(path), ec);
    item.timeKnown = !ec;
    if (item.timeKnown)
        item.modified = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
    return item;
}

// Names are appended to what the vector already holds; a folder that can't be opened leaves it
// unchanged.
bool listFolder(const std::string& path, std::vector<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(hostPath(path), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const std::u8string name = it->path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    return true;
}

bool makeFolder(const std::string& path) {
    std::error_code ec;
    // For a folder that already exists create_directory returns false without an error, so the
    // caller gets false then too.
    return fs::create_directory(hostPath(path), ec) && !ec;
}

bool removeItem(const std::string& path) {
    std::error_code ec;
    return fs::remove(hostPath(path), ec) && !ec;
}

bool renameItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(hostPath(from), hostPath(to), ec);
    return !ec;
}

bool copyItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    return fs::copy_file(hostPath(from), hostPath(to), fs::copy_options::overwrite_existing, ec) && !ec;
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    // If the path can't be made absolute, fs::absolute returns an empty path and the result is an
    // empty string.
    const std::u8string text = fs::absolute(hostPath(path), ec).generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace platform
