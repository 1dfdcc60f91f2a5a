// Records of registered host threads and sampling them: the sampler suspends the thread,
// reads its context and, when asked, walks its stack with the unwind tables every x64 function
// has, then lets it run on.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// The handle tells when the thread has ended: it is signalled then.
struct ThreadRecord {
    HANDLE handle = nullptr;   // kept open: the record lives as long as the process
    DWORD id = 0;
};
thread_local ThreadRecord* t_record = nullptr;

const ThreadRecord& recordOf(ThreadHandle h) { return *reinterpret_cast<const ThreadRecord*>(h); }

// Processor cycles per nanosecond, measured once against the performance counter.
double cyclesPerNs() {
    static const double rate = [] {
        const std::uint64_t c0 = readTimestampCounter();
        const std::int64_t t0 = steadyNowNs();
        Sleep(20);
        return static_cast<double>(readTimestampCounter() - c0) / static_cast<double>(steadyNowNs() - t0);
    }();
    return rate;
}

// Up to max return addresses from the context on, innermost first (the context's own
// instruction included), by the functions' unwind data.
int walkStack(CONTEXT context, std::uintptr_t* frames, int max) {
    int n = 0;
    while (n < max && context.Rip) {
        frames[n++] = context.Rip;
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {   // a leaf function: the return address is at the stack pointer
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher, nullptr);
        }
    }
    return n;
}

}  // namespace

ThreadHandle currentThread() {
    if (!t_record) {
        auto* r = new ThreadRecord;   // never freed: samplers may hold the handle at any time
        r->id = GetCurrentThreadId();
        r->handle = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE,
                               r->id);
        t_record = r;
    }
    return reinterpret_cast<ThreadHandle>(t_record);
}

bool threadRunning(ThreadHandle thread) {
    const ThreadRecord& r = recordOf(thread);
    return r.handle && WaitForSingleObject(r.handle, 0) == WAIT_TIMEOUT;
}

std::uint64_t threadId(ThreadHandle thread) { return recordOf(thread).id; }

// The thread's cycle count, in time; where the system keeps none (wine), its kernel and user
// times.
bool threadCpuNs(ThreadHandle thread, std::uint64_t& ns) {
    const ThreadRecord& r = recordOf(thread);
    if (!r.handle) return false;
    ULONG64 cycles = 0;
    if (QueryThreadCycleTime(r.handle, &cycles) && cycles != 0) {
        ns = static_cast<std::uint64_t>(static_cast<double>(cycles) / cyclesPerNs());
        return true;
    }
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(r.handle, &created, &exited, &kernel, &user)) return false;
    auto units = [](const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    ns = (units(kernel) + units(user)) * 100;
    return true;
}

bool sampleThread(ThreadHandle thread, ThreadSample& out, bool withStack) {
    const ThreadRecord& r = recordOf(thread);
    if (!threadRunning(thread) || r.id == GetCurrentThreadId()) return false;
    if (SuspendThread(r.handle) == static_cast<DWORD>(-1)) return false;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    const bool ok = GetThreadContext(r.handle, &context) != 0;
    if (ok) {
        out.pc = context.Rip;
        out.frames = withStack ? walkStack(context, out.stack, 64) : 0;
    }
    ResumeThread(r.handle);
    return ok;
}

}  // namespace platform
