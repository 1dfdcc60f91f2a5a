// The Windows headers for the platform layer's Win32 side, the few newer names Debian's
// mingw-w64 headers lack, and the UTF-8 / UTF-16 conversions every path goes through.
#pragma once
#include <windows.h>

#include <string>
#include <vector>



#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#ifndef SYMFLAG_EXPORT
#define SYMFLAG_EXPORT 0x00000200   // dbghelp: a symbol taken from the export table
#endif
#ifndef MEM_RESERVE_PLACEHOLDER
#define MEM_RESERVE_PLACEHOLDER 0x00040000
#endif
#ifndef MEM_REPLACE_PLACEHOLDER
#define MEM_REPLACE_PLACEHOLDER 0x00004000
#endif
#ifndef MEM_PRESERVE_PLACEHOLDER
#define MEM_PRESERVE_PLACEHOLDER 0x00000002
#endif

namespace platform::win32 {

// UTF-8 to UTF-16 and back, sized by the system's own count; false for text that is not
// valid in its encoding (out is then empty).
bool widen(const std::string& text, std::wstring& out);
bool narrow(const std::wstring& text, std::string& out);
// widen, with invalid text giving an empty string (which names no file).
std::wstring wide(const std::string& text);

// A kernel handle closed when it goes out of scope.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) CloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
    void reset(HANDLE handle) {
        if (h) CloseHandle(h);
        h = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    HANDLE release() {
        HANDLE out = h;
        h = nullptr;
        return out;
    }
};

}  // namespace platform::win32

namespace platform::win32 {

// Starts a process with the command line, inheriting exactly the handles given (made
// inheritable here) and nothing else; creation flags and working folder (empty: this
// process's) as CreateProcessW takes them. False with GetLastError() set.
bool createProcess(const std::wstring* application, std::wstring commandLine, const HANDLE* handles,
                   std::size_t handleCount, DWORD flags, const std::wstring& workDir, STARTUPINFOW startup,
                   PROCESS_INFORMATION& info);
// Starts the program with argv as its command line, inheriting only the standard streams, in
// the working folder (empty: this process's); its thread's handle closed. False with the
// system's error code.
bool startPlain(const std::string& program, const std::vector<std::string>& argv, const std::string& workDir,
                PROCESS_INFORMATION& info, unsigned long& error);
// The name CreateProcessW takes for a program path: a path of 260 characters or more as its
// full extended-length form ("\\?\C:\..." or "\\?\UNC\server\..."), which the system
// reads whatever its length; a shorter one as given.
std::wstring startablePath(const std::wstring& path);

}  // namespace platform::win32
