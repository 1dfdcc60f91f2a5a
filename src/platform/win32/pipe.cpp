// The chat client's local IPC endpoint: the named pipe \\.\pipe\<name>, opened as an existing
// object for blocking reads and writes, without sharing.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

Pipe openLocalPipe(const std::string& name) {
    std::wstring wideName;
    if (!win32::widen(name, wideName)) return kNoPipe;
    const std::wstring path = L"\\\\.\\pipe\\" + wideName;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? kNoPipe : reinterpret_cast<Pipe>(h);
}

bool writePipe(Pipe p, const void* bytes, std::size_t length) {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        DWORD n = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(p), at, static_cast<DWORD>(length < 0x10000000 ? length : 0x10000000), &n,
                       nullptr) ||
            n == 0)
            return false;
        at += n;
        length -= n;
    }
    return true;
}

long readPipe(Pipe p, void* buffer, std::size_t capacity) {
    DWORD n = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(p), buffer, static_cast<DWORD>(capacity < 0x10000000 ? capacity : 0x10000000), &n,
                 nullptr))
        return static_cast<long>(n);
    // A message longer than the buffer: the rest follows on the next read.
    if (GetLastError() == ERROR_MORE_DATA) return static_cast<long>(n);
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void closePipe(Pipe p) {
    if (p != kNoPipe) CloseHandle(reinterpret_cast<HANDLE>(p));
}

}  // namespace platform
