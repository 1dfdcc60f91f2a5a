/*
 * Opens, seeks, resizes and replaces files, widening path strings before Windows sees them. A
 * replacement is written whole to a temporary file beside the target and renamed over it only once
 * flushed, so a failed write leaves the old file as it was.
 */
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
    std::wstring target;
    if (!win32::widen(path, target)) return false;
    const std::wstring temp = target + L".tmp";
    bool ok;
    {
        win32::Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Opened without sharing: a second writer of the same path stops here, before it could
        // delete the first one's temporary file.
        if (!file) return false;
        ok = true;
        for (std::size_t done = 0; ok && done < bytes.size();) {
            DWORD n = 0;
            // WriteFile counts in 32 bits, so 3 GiB goes out as three chunks of 1 GiB.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            ok = WriteFile(file.h, bytes.data() + done, chunk, &n, nullptr) && n > 0;
            done += n;
        }
        ok = FlushFileBuffers(file.h) && ok;
    }
    if (ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temp.c_str());
    return false;
}

bool seekFile(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

std::FILE* openFile(const std::string& path, const char* mode) {
    std::wstring name, wideMode;
    if (!win32::widen(path, name) || !win32::widen(mode, wideMode)) return nullptr;
    return _wfopen(name.c_str(), wideMode.c_str());
}

bool resizeFile(const std::string& path, std::uint64_t size) {
    std::wstring name;
    // The file pointer is signed, so a larger size would turn negative.
    if (!win32::widen(path, name) || size > static_cast<std::uint64_t>(INT64_MAX)) return false;
    win32::Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return file && SetFilePointerEx(file.h, end, nullptr, FILE_BEGIN) && SetEndOfFile(file.h);
}

}  // namespace platform
