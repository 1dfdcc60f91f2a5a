/*
 * Starts programs that inherit only the standard handles, reports the running program's id and
 * path, and ends it on request. runProcess() and startPlain() both fill a STARTUPINFOW and leave
 * the launch to win32::createProcess(). The first waits for the exit code, while the second
 * returns at once and leaves the open process handle to its caller. startProcess() closes that
 * handle and keeps just the id.
 */
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::string executablePath() {
    // No length limit: the buffer grows until the whole path fits.
    for (DWORD size = 260; size <= 32768 * 2; size *= 2) {
        std::wstring buffer(size, L'\0');
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (n == 0) return {};
        // A cut-off path returns the full buffer size, so only a smaller result is complete. The
        // sizes run 260, 520 and so on up to 33280.
        if (n < size) {
            buffer.resize(n);
            std::string path;
            return win32::narrow(buffer, path) ? path : std::string();
        }
    }
    return {};
}

int runProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    std::wstring commandLine;
    if (argv.empty() || !win32::widen(windowsCommandLine(argv), commandLine)) return -1;
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    win32::Handle log;
    if (!logPath.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        log.reset(CreateFileW(win32::wide(logPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!log) return -1;
        // One handle serves both streams, so output and errors land in the same file in the order
        // they are written.
        startup.hStdOutput = startup.hStdError = log.h;
    }
    const HANDLE handles[] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    PROCESS_INFORMATION info{};
    // Without a folder in argv[0] the program is looked for on the search path.
    if (!win32::createProcess(nullptr, commandLine, handles, 3, 0, {}, startup, info)) return -1;
    win32::Handle process(info.hProcess), thread(info.hThread);
    WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    return GetExitCodeProcess(process.h, &code) ? static_cast<int>(code) : -1;
}

namespace win32 {

// On success the caller owns info.hProcess and must close it; the thread handle is already closed
// here. On failure error holds the system's code and info has nothing to close.
bool startPlain(const std::string& program, const std::vector<std::string>& argv, const std::string& workDir,
                PROCESS_INFORMATION& info, unsigned long& error) {
    std::wstring application, commandLine, folder;
    if (!widen(program, application) || !widen(windowsCommandLine(argv), commandLine) || !widen(workDir, folder)) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return false;
    }
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE handles[] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    if (!createProcess(&application, commandLine, handles, 3, 0, folder, startup, info)) {
        error = GetLastError();
        return false;
    }
    CloseHandle(info.hThread);
    error = 0;
    return true;
}

}  // namespace win32

long startProcess(const std::string& program, const std::vector<std::string>& argv, unsigned long& error) {
    PROCESS_INFORMATION info{};
    if (!win32::startPlain(program, argv, {}, info, error)) return -1;
    CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
}

void exitNow(int code) {
    // TerminateProcess runs no exit handlers or destructors, so text still buffered in these two
    // streams would be lost without the flushes.
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends every thread at once, as _exit does: nothing waits for threads blocked elsewhere.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    // Keeps the function from ever returning to its caller.
    for (;;) {
    }
}

}  // namespace platform
