// The native handlers the registry's tables name, by the file that holds them.
#pragma once
#include "modhost/x86/cpu.h"

namespace mh::win {

// process.cpp
void getCurrentProcess(Cpu& c);
void getCurrentProcessId(Cpu& c);
void openProcess(Cpu& c);
void isDebuggerPresent(Cpu& c);
void setUnhandledExceptionFilter(Cpu& c);
void unhandledExceptionFilter(Cpu& c);
void isProcessorFeaturePresent(Cpu& c);
void terminateProcess(Cpu& c);
void exitProcess(Cpu& c);
void getModuleHandleA(Cpu& c);
void getModuleHandleW(Cpu& c);
void getModuleHandleExA(Cpu& c);
void getModuleHandleExW(Cpu& c);
void getModuleFileNameA(Cpu& c);
void getModuleFileNameW(Cpu& c);
void getProcAddress(Cpu& c);
void loadLibraryA(Cpu& c);
void loadLibraryW(Cpu& c);
void loadLibraryExA(Cpu& c);
void loadLibraryExW(Cpu& c);
void freeLibrary(Cpu& c);
void virtualAlloc(Cpu& c);
void virtualFree(Cpu& c);
void virtualProtect(Cpu& c);
void virtualQuery(Cpu& c);
void flushInstructionCache(Cpu& c);
void writeProcessMemory(Cpu& c);
void readProcessMemory(Cpu& c);
void localAlloc(Cpu& c);
void localFree(Cpu& c);
void getProcessHeap(Cpu& c);
void heapAlloc(Cpu& c);
void heapFree(Cpu& c);
void heapReAlloc(Cpu& c);
void heapSize(Cpu& c);
void getSystemInfo(Cpu& c);
void getProcessAffinityMask(Cpu& c);
void setProcessAffinityMask(Cpu& c);
void getProcessTimes(Cpu& c);
void getEnvironmentVariable(Cpu& c);
void getCommandLineA(Cpu& c);

// text.cpp
void multiByteToWideChar(Cpu& c);
void wideCharToMultiByte(Cpu& c);
void lstrlenA(Cpu& c);
void lstrlenW(Cpu& c);
void outputDebugStringA(Cpu& c);
void outputDebugStringW(Cpu& c);
void messageBoxA(Cpu& c);
void messageBoxW(Cpu& c);
void formatMessageA(Cpu& c);
void formatMessageW(Cpu& c);

// text.cpp, the last error
void getLastError(Cpu& c);
void setLastErrorHandler(Cpu& c);

// time.cpp
void getSystemTimeAsFileTime(Cpu& c);
void queryPerformanceCounter(Cpu& c);
void queryPerformanceFrequency(Cpu& c);
void getTickCount(Cpu& c);
void getTickCount64(Cpu& c);
void fileTimeToSystemTime(Cpu& c);
void getSystemTime(Cpu& c);
void setSystemTime(Cpu& c);
void getSystemTimeAdjustment(Cpu& c);
void initializeSListHead(Cpu& c);
void getKeyState(Cpu& c);
void getActiveWindow(Cpu& c);
void findWindowA(Cpu& c);
void d3dxMatrixOrthoRH(Cpu& c);

// files.cpp
void createFileA(Cpu& c);
void createFileW(Cpu& c);
void readFile(Cpu& c);
void writeFile(Cpu& c);
void getFileSize(Cpu& c);
void getFileSizeEx(Cpu& c);
void setFilePointer(Cpu& c);
void setFilePointerEx(Cpu& c);
void getFileType(Cpu& c);
void flushFileBuffers(Cpu& c);
void getFileInformationByHandle(Cpu& c);
void getFileAttributesA(Cpu& c);
void getFileAttributesW(Cpu& c);
void getFileAttributesExW(Cpu& c);
void deleteFileW(Cpu& c);
void removeDirectoryW(Cpu& c);
void createDirectoryW(Cpu& c);
void createDirectoryA(Cpu& c);
void moveFileExW(Cpu& c);
void copyFileW(Cpu& c);
void createHardLinkW(Cpu& c);
void getDiskFreeSpaceExW(Cpu& c);
void getTempPathW(Cpu& c);
void getCurrentDirectoryA(Cpu& c);
void getCurrentDirectoryW(Cpu& c);
void getFullPathNameA(Cpu& c);
void getFullPathNameW(Cpu& c);
void findFirstFileA(Cpu& c);
void findFirstFileW(Cpu& c);
void findFirstFileExW(Cpu& c);
void findNextFileA(Cpu& c);
void findNextFileW(Cpu& c);
void findClose(Cpu& c);

// printf.cpp: the two formatting functions of user32, which leave their arguments
void wsprintfA(Cpu& c);
void wsprintfW(Cpu& c);

// exceptions.cpp
void raiseException(Cpu& c);
void rtlUnwind(Cpu& c);

// handles.cpp
void closeHandleCall(Cpu& c);
void duplicateHandle(Cpu& c);
void waitForSingleObject(Cpu& c);
void waitForSingleObjectEx(Cpu& c);
void waitForMultipleObjects(Cpu& c);

// threads.cpp
void createThreadCall(Cpu& c);
void exitThreadCall(Cpu& c);
void getExitCodeThread(Cpu& c);
void resumeThreadCall(Cpu& c);
void suspendThread(Cpu& c);
void getThreadPriority(Cpu& c);
void setThreadPriority(Cpu& c);
void threadContextCall(Cpu& c);
void getCurrentThread(Cpu& c);
void getCurrentThreadId(Cpu& c);
void getCurrentProcessorNumber(Cpu& c);
void sleep(Cpu& c);
void sleepEx(Cpu& c);
void switchToThread(Cpu& c);
void tlsAllocCall(Cpu& c);
void flsAlloc(Cpu& c);
void tlsFreeCall(Cpu& c);
void tlsGetValueCall(Cpu& c);
void tlsSetValueCall(Cpu& c);

// sync.cpp
void initializeCriticalSection(Cpu& c);
void initializeCriticalSectionAndSpinCount(Cpu& c);
void initializeCriticalSectionEx(Cpu& c);
void deleteCriticalSection(Cpu& c);
void enterCriticalSection(Cpu& c);
void leaveCriticalSection(Cpu& c);
void tryEnterCriticalSection(Cpu& c);
void initializeSRWLock(Cpu& c);
void acquireSRWLockExclusive(Cpu& c);
void acquireSRWLockShared(Cpu& c);
void releaseSRWLock(Cpu& c);
void tryAcquireSRWLockExclusive(Cpu& c);
void tryAcquireSRWLockShared(Cpu& c);
void initializeConditionVariable(Cpu& c);
void wakeConditionVariable(Cpu& c);
void sleepConditionVariableSRW(Cpu& c);
void sleepConditionVariableCS(Cpu& c);
void initOnceExecuteOnce(Cpu& c);
void createEvent(Cpu& c);
void createEventExW(Cpu& c);
void setEvent(Cpu& c);
void resetEvent(Cpu& c);
void createSemaphore(Cpu& c);
void createSemaphoreExW(Cpu& c);
void releaseSemaphore(Cpu& c);

}  // namespace mh::win
