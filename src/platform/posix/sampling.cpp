// Records of registered host threads and sampling them: a real-time signal interrupts the
// thread, whose handler stores its instruction address (and, when asked, its call stack) in
// the one request slot, lock-free; the sampler waits for the answer a bounded time.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {

struct ThreadRecord {
    pid_t tid = 0;
    clockid_t cpuClock{};
    bool hasClock = false;
    std::uint64_t finalCpuNs = 0;   // the CPU time it used, once ended
    std::atomic<bool> ended{false};
    ThreadRecord* next = nullptr;   // the chain of every record made
};

// Records are never freed (a sampler may hold a handle at any time); the chain keeps them
// reachable, so they are the process's own data and no leak.
std::atomic<ThreadRecord*> s_records{nullptr};

std::uint64_t nsOf(const timespec& ts) {
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Keeps the thread's CPU time and marks its record ended when the thread ends; the record
// itself stays.
struct RecordOwner {
    ThreadRecord* record = nullptr;
    ~RecordOwner() {
        if (!record) return;
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        record->finalCpuNs = nsOf(ts);
        record->ended.store(true, std::memory_order_release);
    }
};
thread_local RecordOwner t_record;

enum RequestState : int { kIdle, kPending, kWriting, kDone };

struct Request {
    std::atomic<int> state{kIdle};
    std::atomic<pid_t> target{0};
    std::atomic<bool> sleeping{false};   // the sampler waits on state in the kernel
    bool withStack = false;
    ThreadSample* out = nullptr;
};
Request s_request;
std::mutex s_samplerMutex;   // one request at a time
std::once_flag s_handlerOnce;

constexpr std::int64_t kAnswerTimeoutNs = 50'000'000;
// How long the sampler spins before it sleeps: most answers come sooner, and then the
// sampled thread makes no wake-up call.
constexpr std::int64_t kSpinNs = 50'000;

pid_t gettidNow() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void onSample(int, siginfo_t*, void* context) {
    if (s_request.target.load(std::memory_order_acquire) != gettidNow()) return;
    int expected = kPending;
    if (!s_request.state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) return;
    const int savedErrno = errno;
    ThreadSample& out = *s_request.out;
    out.pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    out.frames = 0;
    if (s_request.withStack) {
        int n = captureStack(out.stack, 64);
        // Drop this handler's own frames: the walk passes the signal frame to the
        // interrupted instruction itself. Where the signal reached the handler some other
        // way (a sanitizer delivers it later), drop this function's frame.
        int skip = 0;
        while (skip < n && out.stack[skip] != out.pc) ++skip;
        if (skip == n) skip = n < 1 ? n : 1;
        for (int i = skip; i < n; ++i) out.stack[i - skip] = out.stack[i];
        out.frames = n - skip;
    }
    // Sequentially consistent with the sampler's own store of sleeping and load of state:
    // either it sees the answer or this sees that it sleeps.
    s_request.state.store(kDone, std::memory_order_seq_cst);
    if (s_request.sleeping.load(std::memory_order_seq_cst))
        syscall(SYS_futex, &s_request.state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    errno = savedErrno;
}

int sampleSignal() { return SIGRTMIN + 2; }

void installSampleHandler() {
    std::uintptr_t warm[1];
    captureStack(warm, 1);   // loads the unwinder outside a handler
    struct sigaction sa{};
    sa.sa_sigaction = onSample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sampleSignal(), &sa, nullptr);
}

const ThreadRecord& recordOf(ThreadHandle h) { return *reinterpret_cast<const ThreadRecord*>(h); }

}  // namespace

ThreadHandle currentThread() {
    if (!t_record.record) {
        std::call_once(s_handlerOnce, installSampleHandler);
        auto* r = new ThreadRecord;
        r->tid = gettidNow();
        r->hasClock = pthread_getcpuclockid(pthread_self(), &r->cpuClock) == 0;
        r->next = s_records.load(std::memory_order_relaxed);
        while (!s_records.compare_exchange_weak(r->next, r, std::memory_order_release, std::memory_order_relaxed)) {
        }
        t_record.record = r;
    }
    return reinterpret_cast<ThreadHandle>(t_record.record);
}

bool threadRunning(ThreadHandle thread) { return !recordOf(thread).ended.load(std::memory_order_acquire); }

std::uint64_t threadId(ThreadHandle thread) { return static_cast<std::uint64_t>(recordOf(thread).tid); }

bool threadCpuNs(ThreadHandle thread, std::uint64_t& ns) {
    const ThreadRecord& r = recordOf(thread);
    timespec ts;
    if (threadRunning(thread) && r.hasClock && clock_gettime(r.cpuClock, &ts) == 0) {
        ns = nsOf(ts);
        return true;
    }
    if (!threadRunning(thread)) {
        ns = r.finalCpuNs;
        return true;
    }
    return false;
}

bool sampleThread(ThreadHandle thread, ThreadSample& out, bool withStack) {
    const ThreadRecord& r = recordOf(thread);
    std::lock_guard lock(s_samplerMutex);
    if (!threadRunning(thread)) return false;
    s_request.out = &out;
    s_request.withStack = withStack;
    s_request.target.store(r.tid, std::memory_order_relaxed);
    s_request.state.store(kPending, std::memory_order_release);
    if (syscall(SYS_tgkill, getpid(), r.tid, sampleSignal()) != 0) {
        s_request.state.store(kIdle, std::memory_order_relaxed);
        return false;
    }
    const std::int64_t start = steadyNowNs();
    const std::int64_t deadline = start + kAnswerTimeoutNs;
    for (;;) {
        int state = s_request.state.load(std::memory_order_seq_cst);
        if (state == kDone) break;
        std::int64_t now = steadyNowNs();
        if (state == kPending && now > deadline) {
            int expected = kPending;
            if (s_request.state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
                s_request.sleeping.store(false, std::memory_order_relaxed);
                s_request.target.store(0, std::memory_order_relaxed);
                return false;
            }
            continue;   // the handler has begun writing: its answer follows at once
        }
        if (now - start < kSpinNs) {
            cpuRelax();
            continue;
        }
        if (!s_request.sleeping.exchange(true, std::memory_order_seq_cst)) continue;   // look once more first
        timespec wait{0, static_cast<long>(std::min<std::int64_t>(deadline - now, 999'999'999))};
        syscall(SYS_futex, &s_request.state, FUTEX_WAIT_PRIVATE, state, &wait, nullptr, 0);
    }
    s_request.sleeping.store(false, std::memory_order_relaxed);
    s_request.target.store(0, std::memory_order_relaxed);
    s_request.state.store(kIdle, std::memory_order_relaxed);
    return true;
}

}  // namespace platform
