// Exceptions on Windows: the crash reporter as the unhandled-exception filter, the write
// watch's filter as the first vectored handler, and a stack guarantee per thread so that a
// stack overflow still has room to be reported.
#include "platform/win32/win32.h"

#include <atomic>
#include <csignal>
#include <io.h>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr DWORD kTrapFlag = 0x100;                // EFlags.TF: trap after the next instruction
constexpr ULONG kStackGuarantee = 256 * 1024;     // room for the report after a stack overflow

std::atomic<CrashReporter> s_crash{nullptr};
std::atomic<FaultFilter> s_filter{nullptr};
std::atomic<bool> s_filterAdded{false};

// The POSIX numbers of the signals these crashes are known by elsewhere.
constexpr int kSigIll = 4, kSigTrap = 5, kSigBus = 7, kSigFpe = 8, kSigSegv = 11;

struct ExceptionName {
    DWORD code;
    int signal;   // the POSIX signal a crash of this kind is known by
    const char* name;
};
constexpr ExceptionName kExceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, kSigSegv, "EXCEPTION_ACCESS_VIOLATION (0xC0000005)"},
    {EXCEPTION_IN_PAGE_ERROR, kSigSegv, "EXCEPTION_IN_PAGE_ERROR (0xC0000006)"},
    {EXCEPTION_STACK_OVERFLOW, kSigSegv, "EXCEPTION_STACK_OVERFLOW (0xC00000FD)"},
    {EXCEPTION_GUARD_PAGE, kSigSegv, "EXCEPTION_GUARD_PAGE (0x80000001)"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, kSigBus, "EXCEPTION_DATATYPE_MISALIGNMENT (0x80000002)"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, kSigIll, "EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)"},
    {EXCEPTION_PRIV_INSTRUCTION, kSigIll, "EXCEPTION_PRIV_INSTRUCTION (0xC0000096)"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, kSigFpe, "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)"},
    {EXCEPTION_INT_OVERFLOW, kSigFpe, "EXCEPTION_INT_OVERFLOW (0xC0000095)"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, kSigFpe, "EXCEPTION_FLT_DIVIDE_BY_ZERO (0xC000008E)"},
    {EXCEPTION_FLT_INVALID_OPERATION, kSigFpe, "EXCEPTION_FLT_INVALID_OPERATION (0xC0000090)"},
    {EXCEPTION_BREAKPOINT, kSigTrap, "EXCEPTION_BREAKPOINT (0x80000003)"},
    {EXCEPTION_SINGLE_STEP, kSigTrap, "EXCEPTION_SINGLE_STEP (0x80000004)"},
};

Fault faultOf(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    Fault f;
    f.signal = 0;
    f.name = "exception";
    for (const ExceptionName& n : kExceptions)
        if (n.code == r.ExceptionCode) f.signal = n.signal, f.name = n.name;
    f.pc = e->ContextRecord->Rip;
    f.sp = e->ContextRecord->Rsp;
    f.context = e->ContextRecord;
    if ((r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || r.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        r.NumberParameters >= 2) {
        f.accessKnown = true;
        f.write = r.ExceptionInformation[0] == 1;   // 0 read, 1 write, 8 execute
        f.address = r.ExceptionInformation[1];
    }
    f.singleStep = r.ExceptionCode == EXCEPTION_SINGLE_STEP;
    return f;
}

LONG WINAPI onFilter(EXCEPTION_POINTERS* e) {
    FaultFilter filter = s_filter.load(std::memory_order_acquire);
    if (!filter) return EXCEPTION_CONTINUE_SEARCH;
    const Fault f = faultOf(e);
    return (f.accessKnown || f.singleStep) && filter(f) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// The last chance: report, then end with the exception's code, as the system would.
LONG WINAPI onUnhandled(EXCEPTION_POINTERS* e) {
    const Fault f = faultOf(e);
    if (CrashReporter crash = s_crash.load(std::memory_order_acquire)) crash(f);
    TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A stack overflow does not always reach the unhandled-exception filter (wine ends the thread
// instead), and nothing can handle it: it is reported as soon as it is raised.
LONG WINAPI onStackOverflow(EXCEPTION_POINTERS* e) {
    return e->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW ? onUnhandled(e) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void useSignalStack() {
    ULONG size = kStackGuarantee;
    SetThreadStackGuarantee(&size);
}

void installFaultHandlers(CrashReporter crash, void (*abortHandler)(int)) {
    std::uintptr_t warm[1];
    captureStack(warm, 1);
    s_crash.store(crash, std::memory_order_release);
    useSignalStack();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandled);
    AddVectoredExceptionHandler(0, onStackOverflow);
    std::signal(SIGABRT, abortHandler);
}

void setFaultFilter(FaultFilter filter) {
    s_filter.store(filter, std::memory_order_release);
    if (!s_filterAdded.exchange(true)) AddVectoredExceptionHandler(1, onFilter);
}

void stepAfterFault(const Fault& f) { static_cast<CONTEXT*>(f.context)->EFlags |= kTrapFlag; }

void endStep(const Fault& f) { static_cast<CONTEXT*>(f.context)->EFlags &= ~kTrapFlag; }

bool protectPages(void* page, std::size_t size, bool writable) {
    DWORD previous;
    return VirtualProtect(page, size, writable ? PAGE_READWRITE : PAGE_READONLY, &previous) != 0;
}

std::size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void exitFromHandler(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;) {
    }
}

void writeUnbuffered(std::FILE* file, const char* text, std::size_t length) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (h == INVALID_HANDLE_VALUE) return;
    while (length > 0) {
        DWORD n = 0;
        if (!WriteFile(h, text, static_cast<DWORD>(length < 0x10000000 ? length : 0x10000000), &n, nullptr) || n == 0) return;
        text += n;
        length -= n;
    }
}

int captureStack(std::uintptr_t* frames, int max) {
    void* raw[64];
    if (max > 64) max = 64;
    // Frame 0 is the caller's own return address: this function's frame is skipped.
    const int n = RtlCaptureStackBackTrace(1, static_cast<DWORD>(max), raw, nullptr);
    for (int i = 0; i < n; ++i) frames[i] = reinterpret_cast<std::uintptr_t>(raw[i]);
    return n;
}

std::uint64_t currentThreadId() { return GetCurrentThreadId(); }

}  // namespace platform
