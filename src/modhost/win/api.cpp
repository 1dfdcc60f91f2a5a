/*
 * Resolves the name of an imported function to the handler that carries it out here. The Win32
 * names stand in a table below; apiRegistryInit merges it with kCrtApi and kCxxApi into one map,
 * once per process, and apiLookup answers from that map. The map is written only inside that
 * one-time step, so later lookups from several threads need no lock of their own.
 */
#include "modhost/win/api.h"

#include <map>
#include <mutex>
#include <string>

#include "modhost/win/handlers.h"

namespace mh {

namespace {

using namespace win;

// Names are matched exactly, so the A and W forms need a row each; where both use one handler, as
// with CreateEventA and CreateEventW, the row does not tell it which was called. A change to a
// shared handler reaches every name bound to it: getSystemTime also answers GetLocalTime, and
// freeLibrary also answers DisableThreadLibraryCalls. The names that share a handler take the same
// number of arguments in Win32, which matters for a new pairing because a stdcall function removes
// its own arguments from the stack.
constexpr ApiRow kWin32Rows[] = {
    {"GetCurrentProcess", getCurrentProcess},
    {"GetCurrentProcessId", getCurrentProcessId},
    {"OpenProcess", openProcess},
    {"IsDebuggerPresent", isDebuggerPresent},
    {"SetUnhandledExceptionFilter", setUnhandledExceptionFilter},
    {"UnhandledExceptionFilter", unhandledExceptionFilter},
    {"IsProcessorFeaturePresent", isProcessorFeaturePresent},
    {"TerminateProcess", terminateProcess},
    {"ExitProcess", exitProcess},
    {"GetModuleHandleA", getModuleHandleA},
    {"GetModuleHandleW", getModuleHandleW},
    {"GetModuleHandleExA", getModuleHandleExA},
    {"GetModuleHandleExW", getModuleHandleExW},
    {"GetModuleFileNameA", getModuleFileNameA},
    {"GetModuleFileNameW", getModuleFileNameW},
    {"GetProcAddress", getProcAddress},
    {"LoadLibraryA", loadLibraryA},
    {"LoadLibraryW", loadLibraryW},
    {"LoadLibraryExA", loadLibraryExA},
    {"LoadLibraryExW", loadLibraryExW},
    {"FreeLibrary", freeLibrary},
    {"DisableThreadLibraryCalls", freeLibrary},
    {"VirtualAlloc", virtualAlloc},
    {"VirtualFree", virtualFree},
    {"VirtualProtect", virtualProtect},
    {"VirtualQuery", virtualQuery},
    {"FlushInstructionCache", flushInstructionCache},
    {"WriteProcessMemory", writeProcessMemory},
    {"ReadProcessMemory", readProcessMemory},
    {"LocalAlloc", localAlloc},
    {"LocalFree", localFree},
    {"GetProcessHeap", getProcessHeap},
    {"HeapAlloc", heapAlloc},
    {"HeapFree", heapFree},
    {"HeapReAlloc", heapReAlloc},
    {"HeapSize", heapSize},
    {"GetNativeSystemInfo", getSystemInfo},
    {"GetSystemInfo", getSystemInfo},
    {"GetProcessAffinityMask", getProcessAffinityMask},
    {"SetProcessAffinityMask", setProcessAffinityMask},
    {"GetProcessTimes", getProcessTimes},
    {"GetThreadTimes", getProcessTimes},
    {"GetEnvironmentVariableA", getEnvironmentVariable},
    {"GetEnvironmentVariableW", getEnvironmentVariable},
    {"GetCommandLineA", getCommandLineA},
    {"MultiByteToWideChar", multiByteToWideChar},
    {"WideCharToMultiByte", wideCharToMultiByte},
    {"GetLastError", getLastError},
    {"SetLastError", setLastErrorHandler},
    {"FormatMessageA", formatMessageA},
    {"FormatMessageW", formatMessageW},
    {"OutputDebugStringA", outputDebugStringA},
    {"OutputDebugStringW", outputDebugStringW},
    {"lstrlenA", lstrlenA},
    {"lstrlenW", lstrlenW},
    {"MessageBoxA", messageBoxA},
    {"MessageBoxW", messageBoxW},
    {"GetSystemTimeAsFileTime", getSystemTimeAsFileTime},
    {"GetSystemTimePreciseAsFileTime", getSystemTimeAsFileTime},
    {"QueryPerformanceCounter", queryPerformanceCounter},
    {"QueryPerformanceFrequency", queryPerformanceFrequency},
    {"GetTickCount", getTickCount},
    {"GetTickCount64", getTickCount64},
    {"FileTimeToSystemTime", fileTimeToSystemTime},
    {"GetSystemTime", getSystemTime},
    {"GetLocalTime", getSystemTime},
    {"SetSystemTime", setSystemTime},
    {"GetSystemTimeAdjustment", getSystemTimeAdjustment},
    {"InitializeSListHead", initializeSListHead},
    {"RaiseException", raiseException},
    {"RtlUnwind", rtlUnwind},
    {"GetAsyncKeyState", getKeyState},
    {"GetKeyState", getKeyState},
    {"GetActiveWindow", getActiveWindow},
    {"FindWindowA", findWindowA},
    {"D3DXMatrixOrthoRH", d3dxMatrixOrthoRH},
    {"CreateFileA", createFileA},
    {"CreateFileW", createFileW},
    {"ReadFile", readFile},
    {"WriteFile", writeFile},
    {"GetFileSize", getFileSize},
    {"GetFileSizeEx", getFileSizeEx},
    {"SetFilePointer", setFilePointer},
    {"SetFilePointerEx", setFilePointerEx},
    {"GetFileType", getFileType},
    {"FlushFileBuffers", flushFileBuffers},
    {"GetFileInformationByHandle", getFileInformationByHandle},
    {"GetFileAttributesA", getFileAttributesA},
    {"GetFileAttributesW", getFileAttributesW},
    {"GetFileAttributesExW", getFileAttributesExW},
    {"DeleteFileW", deleteFileW},
    {"RemoveDirectoryW", removeDirectoryW},
    {"CreateDirectoryW", createDirectoryW},
    {"CreateDirectoryA", createDirectoryA},
    {"MoveFileExW", moveFileExW},
    {"CopyFileW", copyFileW},
    {"CreateHardLinkW", createHardLinkW},
    {"GetDiskFreeSpaceExW", getDiskFreeSpaceExW},
    {"GetTempPathW", getTempPathW},
    {"GetCurrentDirectoryA", getCurrentDirectoryA},
    {"GetCurrentDirectoryW", getCurrentDirectoryW},
    {"GetFullPathNameA", getFullPathNameA},
    {"GetFullPathNameW", getFullPathNameW},
    {"FindFirstFileA", findFirstFileA},
    {"FindFirstFileW", findFirstFileW},
    {"FindFirstFileExW", findFirstFileExW},
    {"FindNextFileA", findNextFileA},
    {"FindNextFileW", findNextFileW},
    {"FindClose", findClose},
    {"CloseHandle", closeHandleCall},
    {"DuplicateHandle", duplicateHandle},
    {"WaitForSingleObject", waitForSingleObject},
    {"WaitForSingleObjectEx", waitForSingleObjectEx},
    {"WaitForMultipleObjects", waitForMultipleObjects},
    {"CreateThread", createThreadCall},
    {"ExitThread", exitThreadCall},
    {"GetExitCodeThread", getExitCodeThread},
    {"ResumeThread", resumeThreadCall},
    {"SuspendThread", suspendThread},
    {"GetThreadPriority", getThreadPriority},
    {"SetThreadPriority", setThreadPriority},
    {"GetThreadContext", threadContextCall},
    {"SetThreadContext", threadContextCall},
    {"GetCurrentThread", getCurrentThread},
    {"GetCurrentThreadId", getCurrentThreadId},
    {"GetCurrentProcessorNumber", getCurrentProcessorNumber},
    {"Sleep", sleep},
    {"SleepEx", sleepEx},
    {"SwitchToThread", switchToThread},
    {"TlsAlloc", tlsAllocCall},
    {"FlsAlloc", flsAlloc},
    {"TlsFree", tlsFreeCall},
    {"FlsFree", tlsFreeCall},
    {"TlsGetValue", tlsGetValueCall},
    {"FlsGetValue", tlsGetValueCall},
    {"TlsSetValue", tlsSetValueCall},
    {"FlsSetValue", tlsSetValueCall},
    {"InitializeCriticalSection", initializeCriticalSection},
    {"InitializeCriticalSectionAndSpinCount", initializeCriticalSectionAndSpinCount},
    {"InitializeCriticalSectionEx", initializeCriticalSectionEx},
    {"DeleteCriticalSection", deleteCriticalSection},
    {"EnterCriticalSection", enterCriticalSection},
    {"LeaveCriticalSection", leaveCriticalSection},
    {"TryEnterCriticalSection", tryEnterCriticalSection},
    {"InitializeSRWLock", initializeSRWLock},
    {"AcquireSRWLockExclusive", acquireSRWLockExclusive},
    {"AcquireSRWLockShared", acquireSRWLockShared},
    {"ReleaseSRWLockExclusive", releaseSRWLock},
    {"ReleaseSRWLockShared", releaseSRWLock},
    {"TryAcquireSRWLockExclusive", tryAcquireSRWLockExclusive},
    {"TryAcquireSRWLockShared", tryAcquireSRWLockShared},
    {"InitializeConditionVariable", initializeConditionVariable},
    {"WakeConditionVariable", wakeConditionVariable},
    {"WakeAllConditionVariable", wakeConditionVariable},
    {"SleepConditionVariableSRW", sleepConditionVariableSRW},
    {"SleepConditionVariableCS", sleepConditionVariableCS},
    {"InitOnceExecuteOnce", initOnceExecuteOnce},
    {"CreateEventA", createEvent},
    {"CreateEventW", createEvent},
    {"CreateEventExW", createEventExW},
    {"SetEvent", setEvent},
    {"ResetEvent", resetEvent},
    {"CreateSemaphoreA", createSemaphore},
    {"CreateSemaphoreW", createSemaphore},
    {"CreateSemaphoreExW", createSemaphoreExW},
    {"ReleaseSemaphore", releaseSemaphore},
    {"wsprintfW", wsprintfW},
    {"wsprintfA", wsprintfA},
};

// A function-local static is built at the first use, so the map exists even when a lookup comes
// from another static's initializer. The transparent std::less<> lets apiLookup search with a
// string_view, without building a std::string for each call.
std::map<std::string, Handler, std::less<>>& registry() {
    static std::map<std::string, Handler, std::less<>> map;
    return map;
}

}  // namespace

// The span takes its length from the array, so a new row above is registered without a count to
// update. It refers to the rows, which live as long as the program.
const std::span<const ApiRow> kWin32Api = kWin32Rows;

void apiRegistryInit() {
    static std::once_flag once;
    // A second thread that comes while the first fills the map waits here until it is complete, so
    // no lookup sees half a registry. If an allocation throws, the flag stays unset and the next
    // call fills the map again; assigning the same names twice changes nothing.
    std::call_once(once, [] {
        // Assignment through [] makes the last table win: a name in both kWin32Api and kCxxApi
        // would end with the handler from kCxxApi, so this order is part of the result. Each key
        // is a std::string copy of the row's name.
        for (const auto table : {kWin32Api, kCrtApi, kCxxApi})
            for (const ApiRow& row : table) registry()[row.name] = row.handler;
    });
}

// The first argument has no part in the search, so a name gives the same handler whatever is
// passed there. Case and the whole name count: "GetTickCount64" and "GetTickCount" are separate
// entries. The name must not be null, since a string_view is made from it.
Handler apiLookup(const char*, const char* name) {
    apiRegistryInit();
    // A name in none of the tables gives null, which the caller has to check before calling the
    // handler. The search uses find because [] would insert an empty entry for each unknown name
    // and change the map outside the one-time step.
    const auto found = registry().find(std::string_view(name));
    return found == registry().end() ? nullptr : found->second;
}

}  // namespace mh
