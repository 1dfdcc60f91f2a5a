// Fault signals on the alternate stack: the crash reporter, the abort handler and the filter
// the write watch sets in front of them.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr std::uintptr_t kTrapFlag = 0x100;   // EFLAGS.TF: trap after the next instruction
constexpr unsigned long kPageFaultWrite = 2;  // page-fault error code: the access was a write

// Big enough for the unwinder and the symbol look-ups of a report.
constexpr std::size_t kSignalStackSize = 256 * 1024;

std::atomic<CrashReporter> s_crash{nullptr};
std::atomic<FaultFilter> s_filter{nullptr};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// The thread's alternate stack, released when the thread ends.
struct SignalStack {
    void* base = nullptr;
    ~SignalStack() {
        if (!base) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, kSignalStackSize);
    }
};
thread_local SignalStack t_signalStack;

void onFault(int sig, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    Fault f;
    f.signal = sig;
    f.name = signalName(sig);
    f.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    f.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    f.context = context;
    if (sig == SIGSEGV || sig == SIGBUS) {
        f.accessKnown = true;
        f.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        f.write = (static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_ERR]) & kPageFaultWrite) != 0;
    }
    f.singleStep = sig == SIGTRAP && info->si_code == TRAP_TRACE;
    const int savedErrno = errno;   // the thread goes on where the filter takes the fault
    if (FaultFilter filter = s_filter.load(std::memory_order_acquire))
        if ((f.accessKnown || f.singleStep) && filter(f)) {
            errno = savedErrno;
            return;
        }
    if (CrashReporter crash = s_crash.load(std::memory_order_acquire)) crash(f);
    // Default action from here: a fault re-runs its instruction and a raised signal stays
    // pending until this handler returns, so either way the process ends by the signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

void install(int sig, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction sa{};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void useSignalStack() {
    if (t_signalStack.base) return;
    void* base = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = base;
    ss.ss_size = kSignalStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(base, kSignalStackSize);
        return;
    }
    t_signalStack.base = base;
}

void installFaultHandlers(CrashReporter crash, void (*abortHandler)(int)) {
    std::uintptr_t warm[1];
    captureStack(warm, 1);   // loads the unwinder now, not inside a handler
    s_crash.store(crash, std::memory_order_release);
    useSignalStack();
    for (int sig : kFaultSignals) install(sig, onFault);
    struct sigaction sa{};
    sa.sa_handler = abortHandler;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
}

void setFaultFilter(FaultFilter filter) {
    s_filter.store(filter, std::memory_order_release);
    // The filter needs the signals even where no crash reporter is installed.
    install(SIGSEGV, onFault);
    install(SIGTRAP, onFault);
}

void stepAfterFault(const Fault& f) {
    static_cast<ucontext_t*>(f.context)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void endStep(const Fault& f) {
    static_cast<ucontext_t*>(f.context)->uc_mcontext.gregs[REG_EFL] &= ~static_cast<greg_t>(kTrapFlag);
}

bool protectPages(void* page, std::size_t size, bool writable) {
    return mprotect(page, size, writable ? PROT_READ | PROT_WRITE : PROT_READ) == 0;
}

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void exitFromHandler(int code) { _exit(code); }

void writeUnbuffered(std::FILE* file, const char* text, std::size_t length) {
    const int fd = fileno(file);
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

int captureStack(std::uintptr_t* frames, int max) {
    constexpr int kMaxFrames = 64;
    void* raw[kMaxFrames + 1];
    // raw[0] lies in this function: the caller's frame comes next.
    int n = backtrace(raw, std::min(max, kMaxFrames) + 1);
    for (int i = 1; i < n; ++i) frames[i - 1] = reinterpret_cast<std::uintptr_t>(raw[i]);
    return n > 0 ? n - 1 : 0;
}

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

}  // namespace platform
