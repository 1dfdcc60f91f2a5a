// The registry's three tables hold the names mods of the PC release import: every name once,
// each with its handler, several names sharing one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "modhost/win/api.h"

namespace {

// The expected names are spelled out here instead of being taken from the table, so a row that is
// dropped, added or misspelled there shows up as a difference. Names from several system DLLs
// share this one table, MessageBoxA and D3DXMatrixOrthoRH beside the kernel32 calls. The A and W
// forms are separate imports and each needs its own entry. A new Win32 row has to be added here,
// and the counts 168 and 452 further down have to grow with it.
const std::set<std::string> kWin32Names = {
    "WaitForSingleObject", "WaitForSingleObjectEx", "WaitForMultipleObjects", "CloseHandle",
    "DuplicateHandle", "GetCurrentProcess", "GetCurrentProcessId", "OpenProcess", "IsDebuggerPresent",
    "SetUnhandledExceptionFilter", "UnhandledExceptionFilter", "IsProcessorFeaturePresent",
    "TerminateProcess", "ExitProcess", "GetModuleHandleA", "GetModuleHandleW", "GetModuleHandleExA",
    "GetModuleHandleExW", "GetModuleFileNameA", "GetModuleFileNameW", "GetProcAddress", "LoadLibraryA",
    "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW", "FreeLibrary", "DisableThreadLibraryCalls",
    "VirtualAlloc", "VirtualFree", "VirtualProtect", "VirtualQuery", "FlushInstructionCache",
    "WriteProcessMemory", "ReadProcessMemory", "LocalFree", "LocalAlloc", "GetProcessHeap", "HeapAlloc",
    "HeapFree", "HeapReAlloc", "HeapSize", "GetNativeSystemInfo", "GetSystemInfo", "GetProcessAffinityMask",
    "SetProcessAffinityMask", "GetProcessTimes", "GetThreadTimes", "GetEnvironmentVariableA",
    "GetEnvironmentVariableW", "GetCommandLineA", "GetCurrentThread", "GetCurrentThreadId", "CreateThread",
    "ExitThread", "GetExitCodeThread", "ResumeThread", "SuspendThread", "GetThreadPriority",
    "SetThreadPriority", "GetThreadContext", "SetThreadContext", "Sleep", "SleepEx", "SwitchToThread",
    "GetCurrentProcessorNumber", "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue", "FlsAlloc", "FlsFree",
    "FlsGetValue", "FlsSetValue", "CreateEventA", "CreateEventW", "CreateEventExW", "SetEvent", "ResetEvent",
    "CreateSemaphoreA", "CreateSemaphoreW", "CreateSemaphoreExW", "ReleaseSemaphore",
    "InitializeCriticalSection", "InitializeCriticalSectionAndSpinCount", "InitializeCriticalSectionEx",
    "DeleteCriticalSection", "EnterCriticalSection", "LeaveCriticalSection", "TryEnterCriticalSection",
    "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared", "ReleaseSRWLockExclusive",
    "ReleaseSRWLockShared", "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared",
    "InitializeConditionVariable", "WakeConditionVariable", "WakeAllConditionVariable",
    "SleepConditionVariableSRW", "SleepConditionVariableCS", "InitOnceExecuteOnce", "MultiByteToWideChar",
    "WideCharToMultiByte", "GetLastError", "SetLastError", "FormatMessageA", "FormatMessageW",
    "OutputDebugStringA", "OutputDebugStringW", "lstrlenA", "lstrlenW", "GetSystemTimeAsFileTime",
    "GetSystemTimePreciseAsFileTime", "QueryPerformanceCounter", "QueryPerformanceFrequency", "GetTickCount",
    "GetTickCount64", "FileTimeToSystemTime", "GetSystemTime", "GetLocalTime", "SetSystemTime",
    "GetSystemTimeAdjustment", "InitializeSListHead", "RaiseException", "RtlUnwind", "GetAsyncKeyState",
    "GetKeyState", "MessageBoxA", "MessageBoxW", "GetActiveWindow", "FindWindowA", "D3DXMatrixOrthoRH",
    "wsprintfW", "wsprintfA", "CreateFileA", "CreateFileW", "ReadFile", "WriteFile", "GetFileSize",
    "GetFileSizeEx", "SetFilePointer", "SetFilePointerEx", "GetFileType", "FlushFileBuffers",
    "GetFileInformationByHandle", "GetFileAttributesA", "GetFileAttributesW", "GetFileAttributesExW",
    "DeleteFileW", "RemoveDirectoryW", "CreateDirectoryW", "CreateDirectoryA", "MoveFileExW", "CopyFileW",
    "CreateHardLinkW", "GetDiskFreeSpaceExW", "GetTempPathW", "GetCurrentDirectoryA", "GetCurrentDirectoryW",
    "GetFullPathNameA", "GetFullPathNameW", "FindFirstFileA", "FindFirstFileW", "FindFirstFileExW",
    "FindNextFileA", "FindNextFileW", "FindClose",
};

// Imports are matched by their whole name, so variants of one function are listed one by one: sin,
// sinf, _CIsin and __libm_sse2_sin are four entries, and leading underscores count. The order here
// is free because a set sorts its contents. A new C runtime row needs its name here and changes
// the counts 273 and 452.
const std::set<std::string> kCrtNames = {
    "__stdio_common_vfprintf", "__stdio_common_vfprintf_s", "__stdio_common_vfwprintf", "printf", "sprintf",
    "_wfindfirst32", "_wfindnext32", "_findfirst32", "_findnext32", "_findclose", "_wstat64", "_stat64",
    "_fstat64", "_wmkdir", "_mkdir", "_waccess", "_access", "_wremove", "remove", "_wunlink", "_unlink",
    "_wrename", "rename", "_wgetcwd", "_getcwd", "_wfullpath", "_fullpath", "fopen", "_wfopen", "_fsopen",
    "_wfsopen", "fopen_s", "_wfopen_s", "fclose", "fflush", "fread", "fwrite", "fgets", "fputs", "fputc",
    "putc", "fgetc", "getc", "ungetc", "getwc", "fgetwc", "putwc", "fputwc", "ungetwc", "feof", "ferror",
    "fseek", "ftell", "_fseeki64", "_ftelli64", "setvbuf", "_lock_file", "_unlock_file", "__acrt_iob_func",
    "_fileno", "_open", "_wopen", "_close", "_read", "_write", "_lseeki64", "_chsize_s", "_fdopen",
    "_setmode", "_get_osfhandle", "__stdio_common_vsprintf", "__stdio_common_vswprintf",
    "__stdio_common_vsprintf_s", "__stdio_common_vswprintf_s", "__stdio_common_vsnprintf_s",
    "__stdio_common_vsnwprintf_s", "___lc_codepage_func", "__setusermatherr", "_wutime64", "_wchdir",
    "_chdir", "_wchmod", "_execute_onexit_table", "_cexit", "_c_exit", "_seh_filter_dll",
    "_configure_narrow_argv", "_initialize_narrow_environment", "_callnewh", "strlen", "strnlen", "strcmp",
    "strncmp", "_stricmp", "_strnicmp", "strcoll", "strcpy", "strcat", "strncpy", "strncat", "strcpy_s",
    "strcat_s", "strncpy_s", "strchr", "strrchr", "strstr", "strspn", "strcspn", "strpbrk", "_strdup",
    "strxfrm", "memchr", "memcpy", "memmove", "memset", "memcmp", "wcslen", "wcsnlen", "wcscmp", "wcsncmp",
    "_wcsicmp", "wcscoll", "wcscpy", "wcscat", "wcscpy_s", "wcscat_s", "wcsxfrm", "wcschr", "wcsrchr",
    "_wcsdup", "isdigit", "isspace", "isxdigit", "isalpha", "isalnum", "isupper", "islower", "isprint",
    "ispunct", "tolower", "toupper", "towlower", "towupper", "iswctype", "wctype", "__pctype_func", "strtol",
    "strtoul", "strtoll", "strtoull", "atoi", "atol", "_wtoi", "_atoi64", "atof", "strtod", "strtof",
    "wcstol", "wcstod", "mbrtowc", "mbrlen", "wcrtomb", "mbsrtowcs", "wcstombs", "mbstowcs", "setlocale",
    "localeconv", "___mb_cur_max_func", "sin", "cos", "tan", "asin", "acos", "atan", "sqrt", "exp", "log",
    "log10", "floor", "ceil", "round", "fabs", "pow", "fmod", "atan2", "sinf", "cosf", "tanf", "sqrtf",
    "floorf", "ceilf", "roundf", "acosf", "asinf", "atanf", "powf", "fmodf", "atan2f", "_CIsin", "_CIcos",
    "_CItan", "_CIasin", "_CIacos", "_CIatan", "_CIsqrt", "_CIexp", "_CIlog", "_CIlog10", "_CIpow", "_CIfmod",
    "_CIatan2", "__libm_sse2_sin", "__libm_sse2_cos", "__libm_sse2_tan", "__libm_sse2_asin",
    "__libm_sse2_acos", "__libm_sse2_atan", "__libm_sse2_exp", "__libm_sse2_log", "__libm_sse2_log10",
    "__libm_sse2_pow", "__libm_sse2_atan2", "_ftol2", "_ftol2_sse", "_time64", "_time32", "time",
    "_localtime64", "_gmtime64", "_mktime64", "strftime", "wcsftime", "clock", "_setjmp3", "longjmp",
    "_errno", "__doserrno", "_get_errno", "_set_errno", "strerror", "abort", "exit", "_exit", "_assert",
    "_wassert", "system", "getenv", "_beginthreadex", "_endthreadex", "_purecall", "terminate", "_initterm",
    "_initterm_e", "_initialize_onexit_table", "_register_onexit_function", "_crt_atexit", "atexit",
    "_invalid_parameter_noinfo", "_invalid_parameter_noinfo_noreturn", "rand", "srand", "rand_s", "qsort",
    "bsearch", "abs", "labs", "malloc", "calloc", "free", "realloc", "_msize", "_aligned_malloc",
    "_aligned_free",
};

// Names that begin with a question mark are C++ names in the Microsoft compiler's decorated form,
// which encodes the parameter types. They are compared as plain text, so one differing character
// makes another name and the import would not be found. The undecorated entries are runtime
// support routines for exceptions and type information, which mods import in the same way.
const std::set<std::string> kCxxNames = {
    "?_Xbad_alloc@std@@YAXXZ", "?_Xout_of_range@std@@YAXPBD@Z", "?_Xlength_error@std@@YAXPBD@Z",
    "?_Xinvalid_argument@std@@YAXPBD@Z", "_CxxThrowException", "__std_type_info_destroy_list",
    "__std_exception_copy", "__std_exception_destroy", "__CxxFrameHandler3", "__CxxFrameHandler4",
    "_except_handler4_common",
};

// Collects a table's names into a set and checks each row on the way, so the caller has just one
// comparison left to make. The checks are EXPECT, so one bad row does not hide the ones after it.
std::set<std::string> namesOf(std::span<const mh::ApiRow> table) {
    std::set<std::string> names;
    for (const mh::ApiRow& row : table) {
        // A set drops a second copy silently, so a name listed twice would still compare equal to
        // the expected set. The insert result is false for the repeat, and that is the place where
        // the duplicate can be seen and named.
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        // Null is ruled out separately because the comparison on the next line would also hold if
        // the row and the lookup both gave null.
        EXPECT_NE(row.handler, nullptr) << row.name;
        // The DLL name given here belongs to no real library, so the handler must be found by
        // function name alone. Getting this row's own handler back also shows that no other row
        // with a different handler answers for the name.
        EXPECT_EQ(mh::apiLookup("any.dll", row.name), row.handler) << row.name;
    }
    return names;
}

// Set equality works in both directions: a name missing from the table fails, and so does one the
// table has beyond the expected list.
TEST(ApiRegistry, EachTableHoldsExactlyItsNames) {
    EXPECT_EQ(namesOf(mh::kWin32Api), kWin32Names);
    EXPECT_EQ(namesOf(mh::kCrtApi), kCrtNames);
    EXPECT_EQ(namesOf(mh::kCxxApi), kCxxNames);
    // These sizes count rows, where the sets above count distinct names. With both correct, a
    // table has one row for each name and none left over.
    EXPECT_EQ(mh::kWin32Api.size(), 168u);
    EXPECT_EQ(mh::kCrtApi.size(), 273u);
    EXPECT_EQ(mh::kCxxApi.size(), 11u);
}

// The three tables together: 452 distinct names, every one reaching its own table's handler.
TEST(ApiRegistry, AllNamesAreDistinctAcrossTheTables) {
    // One set is shared by the three tables, unlike in namesOf, which starts with an empty set on
    // each call and so cannot see a name that two tables both hold.
    std::set<std::string> names;
    // The braces need the three tables to have one common type, so a table declared differently
    // from the others would not compile here.
    for (const auto table : {mh::kWin32Api, mh::kCrtApi, mh::kCxxApi})
        for (const mh::ApiRow& row : table) {
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
            // If two tables held the same name with different handlers, the lookup could return
            // just one of them, and the row in the other table would fail here.
            EXPECT_EQ(mh::apiLookup("any.dll", row.name), row.handler) << row.name;
        }
    // The total is the sum of the three table sizes, 168 + 273 + 11 = 452, which holds only while
    // no name is shared between tables. Changing the size of one table means changing its own
    // count above and this total.
    EXPECT_EQ(names.size(), 452u);
}

}  // namespace
