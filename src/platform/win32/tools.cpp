// Tool processes for the launcher's build: each started suspended into a job object that ends
// it (and whatever it starts) when the job's last handle closes, with only its log file and
// an empty standard input inherited, at below-normal priority and without a window; and the
// game's process, which sits in no job.
#include <cstdlib>
#include <shlobj.h>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace win32 {

std::wstring startablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // The measuring call counts the terminator but a successful second call doesn't, so a result
    // that reaches size means the path didn't fit.
    if (n == 0 || n >= size) return path;
    full.resize(n);
    // C:\a\b becomes \\?\C:\a\b, and \\server\share\b becomes \\?\UNC\server\share\b: substr(2)
    // drops the two leading backslashes.
    return full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

// Starts a process that inherits just the given handles, even if others in this program are
// inheritable. Null and invalid handles are skipped, and with none left nothing is inherited. The
// command line is taken by value because CreateProcessW may write to its buffer. On success the
// caller owns both handles in info.
bool createProcess(const std::wstring* application, std::wstring commandLine, const HANDLE* handles,
                   std::size_t handleCount, DWORD flags, const std::wstring& workDir, STARTUPINFOW startup,
                   PROCESS_INFORMATION& info) {
    std::vector<HANDLE> list;
    for (std::size_t i = 0; i < handleCount; ++i)
        if (handles[i] && handles[i] != INVALID_HANDLE_VALUE) {
            // A handle in the list must itself be inheritable. The flag stays set on the caller's
            // handle afterwards.
            SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            bool seen = false;
            // Each handle goes in once: runProcess() with a log passes input, log, log, and the
            // list becomes input, log.
            for (HANDLE h : list) seen = seen || h == handles[i];
            if (!seen) list.push_back(handles[i]);
        }
    SIZE_T size = 0;
    // This call is expected to fail; it only reports how many bytes the attribute list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    bool ok = list.empty() || UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                                         list.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    extended.StartupInfo.cb = sizeof extended;
    extended.lpAttributeList = list.empty() ? nullptr : attributes;
    const std::wstring program = application ? startablePath(*application) : std::wstring();
    ok = ok && CreateProcessW(application ? program.c_str() : nullptr, commandLine.data(), nullptr, nullptr,
                              !list.empty(), flags | (list.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT), nullptr,
                              workDir.empty() ? nullptr : workDir.c_str(), &extended.StartupInfo, &info);
    // Callers read GetLastError() after a failure, so the code is kept across the cleanup, which
    // could overwrite it.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    SetLastError(error);
    return ok;
}

}  // namespace win32

namespace {

// A started process: its handle and the job that holds it (none for the game's process).
struct Tool {
    HANDLE process;
    HANDLE job;
};

// A ProcessHandle is the address of its Tool. It stays valid until release() deletes the Tool,
// which happens when processExited() or processEnded() returns true, or in killProcess().
Tool* toolOf(ProcessHandle h) { return reinterpret_cast<Tool*>(h); }

void release(Tool* tool) {
    CloseHandle(tool->process);
    if (tool->job) CloseHandle(tool->job);   // kill-on-close ends whatever the tool left running
    delete tool;
}

std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without security attributes the job handle isn't inheritable, so a tool can't hold its own job
// open. Returns null if the job or its limit can't be set up.
HANDLE killOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

bool startTool(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logPath,
               ProcessHandle& out, std::string& error) {
    // Equal paths make both output streams share one log handle.
    return startTool(argv, workDir, logPath, logPath, out, error);
}

bool startTool(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logPath,
               const std::string& errorLogPath, ProcessHandle& out, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto create = [&](const std::string& path) {
        return CreateFileW(win32::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // The logs are created before argv is checked, so even a failed start leaves them emptied.
    win32::Handle log(create(logPath));
    if (!log) {
        error = "can't write " + logPath;
        return false;
    }
    // The log is open without write sharing, so opening the same path for writing again would
    // fail. For equal paths errorLog stays empty and log serves both streams.
    win32::Handle errorLog(errorLogPath == logPath ? nullptr : create(errorLogPath));
    if (errorLogPath != logPath && !errorLog) {
        error = "can't write " + errorLogPath;
        return false;
    }
    auto failed = [&](DWORD code) {
        error = "couldn't start " + (argv.empty() ? std::string() : fileName(argv[0])) + " (error " + std::to_string(code) + ")";
        return false;
    };
    std::wstring application, commandLine, folder;
    if (argv.empty()) return failed(ERROR_FILE_NOT_FOUND);
    if (!win32::widen(argv[0], application) || !win32::widen(windowsCommandLine(argv), commandLine) ||
        !win32::widen(workDir, folder))
        return failed(ERROR_NO_UNICODE_TRANSLATION);
    win32::Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    win32::Handle job(killOnCloseJob());
    if (!job) return failed(GetLastError());
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.h;
    startup.hStdOutput = log.h;
    startup.hStdError = errorLog ? errorLog.h : log.h;
    // The error log comes last so that a count of 2 leaves it out when there is none.
    const HANDLE handles[] = {input.h, log.h, errorLog.h};
    PROCESS_INFORMATION info{};
    if (!win32::createProcess(&application, commandLine, handles, errorLog ? 3 : 2,
                              CREATE_SUSPENDED | CREATE_NO_WINDOW | BELOW_NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT,
                              folder, startup, info))
        return failed(GetLastError());
    win32::Handle thread(info.hThread);
    // The process is still suspended here, so it can't start anything before it is in the job; its
    // later children then belong to the job too.
    if (!AssignProcessToJobObject(job.h, info.hProcess)) {
        // Read first, since the cleanup calls may change the last error. The process isn't in the
        // job, so closing the job wouldn't end it and it is terminated directly.
        const DWORD code = GetLastError();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
        return failed(code);
    }
    ResumeThread(thread.h);
    // The Tool takes over both handles. The job must leave its local owner here, or the tool would
    // be ended on return.
    out = reinterpret_cast<ProcessHandle>(new Tool{info.hProcess, job.release()});
    return true;
}

// The game's process sits in no job: it outlives the program that started it, and what it
// starts (a co-op restart's new run) outlives it.
bool startChild(const std::string& program, const std::vector<std::string>& argv, const std::string& workDir,
                ProcessHandle& out, unsigned long& error) {
    PROCESS_INFORMATION info{};
    if (!win32::startPlain(program, argv, workDir, info, error)) return false;
    out = reinterpret_cast<ProcessHandle>(new Tool{info.hProcess, nullptr});
    return true;
}

void waitAnyProcess(const std::vector<ProcessHandle>& processes, int timeoutMs) {
    std::vector<HANDLE> handles;
    // One wait takes at most MAXIMUM_WAIT_OBJECTS (64) handles; processes past that don't wake it.
    // No result is returned, so callers find out which one ended through processExited().
    for (ProcessHandle p : processes)
        if (handles.size() < MAXIMUM_WAIT_OBJECTS) handles.push_back(toolOf(p)->process);
    // With nothing to wait for, the call still takes its full timeout, so a polling loop doesn't
    // spin.
    if (handles.empty()) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return;
    }
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, static_cast<DWORD>(timeoutMs));
}

// Windows has no signals: a process ended by an exception has its code (0xC0000005...).
bool processExited(ProcessHandle process, ProcessExit& exit) {
    Tool* tool = toolOf(process);
    if (WaitForSingleObject(tool->process, 0) == WAIT_TIMEOUT) return false;
    DWORD code = 1;
    // 0xC0000005 becomes -1073741819 as an int, and an unreadable code counts as 1. The process id
    // needs the open handle, so this comes before release().
    exit = {GetExitCodeProcess(tool->process, &code) ? static_cast<int>(code) : 1, false, GetProcessId(tool->process)};
    release(tool);
    return true;
}

// As processExited(), but passes on only the code; exitCode is untouched while the process runs.
bool processEnded(ProcessHandle process, int& exitCode) {
    ProcessExit exit;
    if (!processExited(process, exit)) return false;
    exitCode = exit.code;
    return true;
}

void killProcess(ProcessHandle process) {
    Tool* tool = toolOf(process);
    // Ending the job also ends what the tool started; a process from startChild() has no job and
    // ends alone.
    if (tool->job) TerminateJobObject(tool->job, 1);
    else TerminateProcess(tool->process, 1);
    // Termination completes asynchronously, so this waits up to five seconds for it. The handle is
    // released either way.
    WaitForSingleObject(tool->process, 5000);
    release(tool);
}

std::string findProgram(const std::string& name) {
    // Only bare names are searched for; a separator or drive colon gives an empty result.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
    std::wstring wideName;
    if (!win32::widen(name, wideName)) return {};
    wchar_t found[MAX_PATH * 4];
    // The extension is added only to a name without one, so "tool" finds tool.exe. A result too
    // long for the buffer returns the size needed, hence the check against std::size(found).
    const DWORD n = SearchPathW(nullptr, wideName.c_str(), L".exe", static_cast<DWORD>(std::size(found)), found, nullptr);
    if (n == 0 || n >= std::size(found)) return {};
    std::string path;
    return win32::narrow(std::wstring(found, n), path) ? path : std::string();
}

// May be 0 when the count can't be determined.
unsigned hardwareThreads() { return std::thread::hardware_concurrency(); }

void memoryStatus(std::uint64_t& available, std::uint64_t& total) {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is set first. On failure both results are 0;
    // otherwise they are bytes of physical memory.
    status.dwLength = sizeof status;
    available = total = 0;
    if (!GlobalMemoryStatusEx(&status)) return;
    available = status.ullAvailPhys;
    total = status.ullTotalPhys;
}

// The roaming application-data folder, where a Windows program keeps a player's files.
std::string userDataFolder() {
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK) win32::narrow(folder, path);
    // The folder string must be freed whether or not the call succeeded; freeing null does
    // nothing.
    CoTaskMemFree(folder);
    return path;
}

}  // namespace platform
