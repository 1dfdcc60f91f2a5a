/*
 * Reads and writes disk files in place through Win32 handles, with every transfer naming its own
 * byte offset. A caller gets an UpdateFile from openFileForUpdate or createFileForUpdate, passes
 * it to the positioned read and write, and ends with closeUpdateFile, which frees both the handle
 * and the object. Paths arrive as UTF-8.
 */
#include <filesystem>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

struct UpdateFile {
    HANDLE handle;
};

namespace {

HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition) {
    std::wstring widePath;
    if (!win32::widen(path, widePath)) return INVALID_HANDLE_VALUE;
    // FILE_SHARE_READ lets others read the file while this handle is open, but not write or delete
    // it.
    return CreateFileW(widePath.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Splits the offset into its 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// Lengths go to the system as a 32-bit DWORD, so larger transfers are split: 2.5 GiB takes at
// least three calls.
constexpr std::size_t kChunk = 1u << 30;

}  // namespace

UpdateOpen openFileForUpdate(const std::string& path, UpdateFile*& file) {
    file = nullptr;
    const HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? UpdateOpen::Missing : UpdateOpen::Refused;
    }
    // CreateFileW also opens devices and pipes by name, which have no offsets to update at.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return UpdateOpen::Refused;
    }
    file = new UpdateFile{h};
    return UpdateOpen::Opened;
}

UpdateFile* createFileForUpdate(const std::string& path) {
    // CREATE_NEW: a file that appeared meanwhile is never truncated.
    const HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    return h == INVALID_HANDLE_VALUE ? nullptr : new UpdateFile{h};
}

// A count below size means end of file or a read error; the two are not told apart.
std::size_t readFileAt(UpdateFile* file, std::uint64_t offset, void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED o = at(offset + done);
        DWORD n = 0;
        if (!ReadFile(file->handle, static_cast<char*>(data) + done, static_cast<DWORD>(std::min(size - done, kChunk)), &n, &o) ||
            n == 0)
            break;
        done += n;
    }
    return done;
}

// On false, part of the data may already be written. A size of 0 still flushes.
bool writeFileAtDurably(UpdateFile* file, std::uint64_t offset, const void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED o = at(offset + done);
        DWORD n = 0;
        if (!WriteFile(file->handle, static_cast<const char*>(data) + done, static_cast<DWORD>(std::min(size - done, kChunk)),
                       &n, &o) ||
            n == 0)
            return false;
        done += n;
    }
    return FlushFileBuffers(file->handle) != 0;
}

void closeUpdateFile(UpdateFile* file) {
    if (!file) return;
    CloseHandle(file->handle);
    delete file;
}

bool readFilePrefix(const std::string& path, std::size_t size, std::vector<std::uint8_t>& bytes) {
    const HANDLE h = openHandle(path, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    UpdateFile f{h};
    bytes.resize(size);
    // Trims to what was read: a 10-byte file with size 64 leaves 10 bytes.
    bytes.resize(readFileAt(&f, 0, bytes.data(), size));
    CloseHandle(h);
    return true;
}

void createFolders(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::u8path(path), ignored);
}

}  // namespace platform
