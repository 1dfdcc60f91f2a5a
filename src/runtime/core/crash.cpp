#include "runtime/core/crash.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/core/boot.h"
#include "runtime/core/code_names.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"

namespace rt {

const s64 g_startTime = platform::steadyNowNs();

u32 g_watchAddr = 0;
u32 g_watchLen = 0;
u8* g_watchPage = nullptr;
std::atomic<int> g_watchHits{0};
int g_watchHitsMax = 3;
thread_local bool t_watchStepping = false;

namespace {

constexpr int kStackFrames = 48;
constexpr int kLockWaitMs = 100;

// Takes a lock another thread may hold for a moment; gives up after a bounded wait, since the
// thread that fails may hold it itself.
bool lockWithin(std::mutex& m, int ms) {
    for (int i = 0;; ++i) {
        if (m.try_lock()) return true;
        if (i == ms) return false;
        platform::sleepUntilNs(platform::steadyNowNs() + 1000000);
    }
}

// Report output from a signal handler: formatted into fixed buffers and written with write(2)
// to standard output and, for the lines that belong in it, to the log file with its time
// prefix. The log mutex is taken by a bounded try-lock and kept until the process ends, so no
// other message cuts into the report; without it the file copy is written all the same.
class ReportOut {
  public:
    void openLog() {
        if (logLocked_) return;
        logLocked_ = lockWithin(g_logMutex, kLockWaitMs);
        logFile_ = g_logFile;
    }

    __attribute__((format(printf, 2, 3))) void line(const char* fmt, ...) {
        char text[1024];
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        emit(text, n, true);
    }
    __attribute__((format(printf, 2, 3))) void console(const char* fmt, ...) {
        char text[1024];
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        emit(text, n, false);
    }

  private:
    void emit(const char* text, int n, bool toFile) {
        if (n <= 0) return;
        std::size_t len = std::min(static_cast<std::size_t>(n), std::size_t{1023});
        platform::writeUnbuffered(stdout, text, len);
        if (toFile && logFile_) writeToLog(text, len);
    }

    // The file copy as the logger writes it: every line start gets the time prefix.
    void writeToLog(const char* text, std::size_t len) {
        s64 now = platform::steadyNowNs();
        if (g_logStart == 0) g_logStart = now;
        double t = static_cast<double>(now - g_logStart) / 1e9;
        char prefix[32];
        int prefixLen = std::snprintf(prefix, sizeof prefix, "%02d:%06.3f ", static_cast<int>(t / 60), std::fmod(t, 60.0));
        for (std::size_t i = 0; i < len;) {
            const char* nl = static_cast<const char*>(std::memchr(text + i, '\n', len - i));
            std::size_t piece = nl ? static_cast<std::size_t>(nl - (text + i)) + 1 : len - i;
            if (g_logAtLineStart) platform::writeUnbuffered(logFile_, prefix, static_cast<std::size_t>(prefixLen));
            platform::writeUnbuffered(logFile_, text + i, piece);
            g_logAtLineStart = text[i + piece - 1] == '\n';
            i += piece;
        }
    }

    bool logLocked_ = false;
    std::FILE* logFile_ = nullptr;
};

// The host stack as module and offset with the function's name, innermost first; the first
// frame is the faulting instruction itself when firstIsPc.
void reportStack(ReportOut& out, const std::uintptr_t* frames, int n, bool firstIsPc) {
    for (int i = 0; i < n; ++i) {
        platform::CodeModule module;
        char name[512];
        if (platform::findCodeModule(frames[i], module)) {
            codeName(module, callSite(frames[i], i > 0 || !firstIsPc), name, sizeof name);
            out.line("  %s+%llX %s\n", baseName(module.path),
                     static_cast<unsigned long long>(frames[i] - module.base), name);
        } else {
            out.line("  ?+%llX\n", static_cast<unsigned long long>(frames[i]));
        }
    }
}

// The recent guest functions of every host thread, to standard output only (the logger's
// thread report), with the trace list's lock taken.
void reportTraceRings(ReportOut& out, bool locked) {
    if (!locked) {
        out.console("[watch] trace list busy; recent guest functions left out\n");
        return;
    }
    out.console("[watch] %zu host threads ran guest code\n", g_traceRings.size());
    for (std::size_t i = 0; i < g_traceRings.size(); ++i) {
        const TraceRing& ring = *g_traceRings[i];
        out.console("  thread %zu: %llu calls, last:\n", i,
                    static_cast<unsigned long long>(ring.calls.load(std::memory_order_relaxed)));
        constexpr u32 kLast = 12;
        u32 next = ring.next.load(std::memory_order_relaxed);
        for (u32 k = 0; k < kLast; ++k) {
            u32 entry = ring.entries[(next + 64 - kLast + k) & 63].load(std::memory_order_relaxed);
            if (entry == 0) continue;
            const char* name = guestName(entry);
            out.console("    %08X %s\n", entry, name ? name : "");
        }
    }
}

// The scheduler's state as its own dump gives it, with its mutex taken.
void reportScheduler(ReportOut& out, bool locked) {
    if (!locked) {
        out.line("[sched] scheduler busy; its state is left out\n");
        return;
    }
    using namespace sched;
    out.line("[sched] running %08X, %zu interrupts queued, pending flag %u, scheduler-disable %d\n",
             g_current ? g_current->address : 0, g_interrupts.size(), *g_irqPendingPtr, g_disableCount);
    for (const auto& [address, t] : g_threads)
        out.line("  thread %08X state %u suspend %d prio %d msr.EE %u started %d cancelled %d\n", address,
                 rd16(address + kThreadState), static_cast<s32>(rd32(address + kThreadSuspend)),
                 static_cast<s32>(rd32(address + kThreadPriority)), (t->ctx->msr >> 15) & 1, t->started, t->cancelled);
}

// The locks a report reads under, in the runtime's lock order (the log's last), each with a
// bounded wait. They stay taken: the process ends after the report.
struct ReportLocks {
    bool schedLocked = lockWithin(sched::g_mutex, kLockWaitMs);
    bool traceLocked = lockWithin(g_traceMutex, kLockWaitMs);
};

// An access next to the stack pointer: the guard page below a stack that ran out.
bool nearStack(const platform::Fault& f) {
    constexpr std::uintptr_t kReach = 64 * 1024;
    return f.address + kReach > f.sp && f.address < f.sp + kReach;
}

// What a faulting address is to the guest: " (guest memory)" in a view of the buffer, the
// guest address in the rest of guest memory's reservation, nothing outside it.
void describeGuestPlace(std::uintptr_t address, char* text, std::size_t size) {
    u32 offset = 0;
    switch (guestPlaceOf(address, offset)) {
    case GuestPlace::View: std::snprintf(text, size, " (guest memory)"); break;
    case GuestPlace::Unmapped: std::snprintf(text, size, " (unmapped guest address %08X)", offset); break;
    case GuestPlace::Outside: text[0] = 0; break;
    }
}

// The watched page in every view of guest memory, which translated code writes through.
void protectWatchPage(bool writable) {
    protectGuestPages(static_cast<u32>(g_watchPage - g_mem), static_cast<u32>(platform::pageSize()), writable);
}

void reportWatchHit(ReportOut& out, u32 g, std::uintptr_t pc) {
    out.console("\n[watch] write to %08X (watching %08X+%u) from host 0x%llx\n", g, g_watchAddr, g_watchLen,
                static_cast<unsigned long long>(pc));
    if (Ctx* c = sched::currentCtx()) {
        for (int i = 0; i < 32; ++i) out.console("r%-2d %08X%s", i, c->r[i], i % 8 == 7 ? "\n" : "  ");
        out.console("lr %08X  ctr %08X\nguest stack:", c->lr, c->ctr);
        u32 frame = c->r[1];
        for (int depth = 0; depth < 16 && frame >= 0x80000000 && frame <= 0x81FFFFFF; ++depth) {
            frame = rd32(frame);
            if (frame == 0) break;
            u32 ret = rd32(frame + 4);
            const char* name = guestName(ret);
            out.console(" %08X%s%s", ret, name ? ":" : "", name ? name : "");
        }
        out.console("\n");
    }
    bool traced = lockWithin(g_traceMutex, kLockWaitMs);
    reportTraceRings(out, traced);
    if (traced) g_traceMutex.unlock();
}

}  // namespace

void crashFilter(const platform::Fault& f) {
    ReportLocks locks;
    ReportOut out;
    out.openLog();

    char detail[128] = "";
    if (f.accessKnown) {
        char place[48];
        describeGuestPlace(f.address, place, sizeof place);
        std::snprintf(detail, sizeof detail, ", %s %llX%s", f.write ? "writing" : "reading",
                      static_cast<unsigned long long>(f.address),
                      place[0] ? place : nearStack(f) ? " (stack overflow)" : "");
    }
    platform::CodeModule module;
    bool known = platform::findCodeModule(f.pc, module);
    out.line("\nCRASH: %s (signal %d) at 0x%llx (%s+%llX)%s\n", f.name, f.signal, static_cast<unsigned long long>(f.pc),
             known ? module.path : "?", static_cast<unsigned long long>(known ? f.pc - module.base : f.pc), detail);
    if (known) {
        char name[512];
        codeName(module, f.pc, name, sizeof name);
        out.line("  in %s\n", name);
    }
    std::uintptr_t frames[kStackFrames];
    int n = platform::captureStack(frames, kStackFrames);
    // From the faulting instruction on: the frames before it are this handler's own.
    int first = 0;
    while (first < n && frames[first] != f.pc) ++first;
    const bool fromPc = first < n;
    if (!fromPc) first = 0;
    out.line("host stack:\n");
    reportStack(out, frames + first, n - first, fromPc);
    reportTraceRings(out, locks.traceLocked);
    reportScheduler(out, locks.schedLocked);
}

void abortHandler(int) {
    ReportLocks locks;
    ReportOut out;
    out.openLog();
    out.line("\nABORT on host thread %llu; host stack:\n", static_cast<unsigned long long>(platform::currentThreadId()));
    std::uintptr_t frames[kStackFrames];
    int n = platform::captureStack(frames, kStackFrames);
    reportStack(out, frames + 1, n > 0 ? n - 1 : 0, false);   // without the handler's own frame
    reportTraceRings(out, locks.traceLocked);
    reportScheduler(out, locks.schedLocked);
    platform::exitFromHandler(3);
}

void installCrashHandlers() { platform::installFaultHandlers(crashFilter, abortHandler); }

bool parseWatchSpec(const char* text, u32& addr, u32& len) {
    char* end = nullptr;
    errno = 0;
    unsigned long a = std::strtoul(text, &end, 16);
    if (end == text || errno || a > 0xFFFFFFFFul) return false;
    unsigned long l = 4;
    if (*end == ':') {
        const char* lenText = end + 1;
        l = std::strtoul(lenText, &end, 0);
        if (end == lenText || errno || l > 0xFFFFFFFFul) return false;
    }
    if (*end != 0) return false;
    addr = static_cast<u32>(a);
    len = static_cast<u32>(l);
    return true;
}

void watchWrites(u32 addr, u32 len) {
    g_watchAddr = addr;
    g_watchLen = len;
    if (const char* v = platform::getEnv("ZPR_WATCH_HITS")) g_watchHitsMax = std::atoi(v);
    auto host = reinterpret_cast<std::uintptr_t>(hostp(addr));
    g_watchPage = reinterpret_cast<u8*>(host & ~(platform::pageSize() - 1));
    platform::setFaultFilter(watchHandler);
    protectWatchPage(false);
    logPrintf("[watch] guarding %08X\n", addr);
}

namespace {

// A fault gives the first byte a write touches, not its size. A write that starts below the
// range can still reach into it: an eight-byte guest store, or adjacent guest stores the
// compiler made one wide host store (up to a vector's 32 bytes). Such a write counts when the
// range's bytes it can reach changed across its step.
constexpr u32 kWidestWrite = 32;
struct WriteFromBelow {
    u32 address = 0;
    std::uintptr_t pc = 0;
    u32 reach = 0;   // how many of the range's first bytes it can touch; 0 when none
    u8 before[kWidestWrite];
};
thread_local WriteFromBelow t_fromBelow;

void countWatchHit(u32 g, std::uintptr_t pc) {
    if (g_watchHits.fetch_add(1, std::memory_order_relaxed) >= g_watchHitsMax) return;
    ReportOut out;
    reportWatchHit(out, g, pc);
}

// Before a write at g outside the range lets through: what it could change of the range.
void noteWriteFromBelow(u32 g, std::uintptr_t pc) {
    WriteFromBelow& w = t_fromBelow;
    w.reach = 0;
    if (g >= g_watchAddr || g_watchAddr - g >= kWidestWrite) return;
    const u32 inPage = static_cast<u32>(g_watchPage + platform::pageSize() - hostp(g_watchAddr));
    w.reach = std::min({kWidestWrite - (g_watchAddr - g), g_watchLen, inPage});
    w.address = g;
    w.pc = pc;
    std::memcpy(w.before, hostp(g_watchAddr), w.reach);
}

}  // namespace

bool watchHandler(const platform::Fault& f) {
    u8* page = g_watchPage;
    if (!page) return false;
    if (f.singleStep) {
        if (!t_watchStepping) return false;
        t_watchStepping = false;
        WriteFromBelow& w = t_fromBelow;
        if (w.reach && std::memcmp(w.before, hostp(g_watchAddr), w.reach) != 0) countWatchHit(w.address, w.pc);
        w.reach = 0;
        protectWatchPage(false);
        platform::endStep(f);
        return true;
    }
    u32 offset = 0;
    if (!f.accessKnown || guestPlaceOf(f.address, offset) != GuestPlace::View) return false;
    const auto start = static_cast<u32>(page - g_mem);
    if (offset < start || offset - start >= platform::pageSize()) return false;
    const u32 g = offset | 0x80000000u;
    if (g >= g_watchAddr && g - g_watchAddr < g_watchLen) {
        t_fromBelow.reach = 0;
        countWatchHit(g, f.pc);
    } else {
        noteWriteFromBelow(g, f.pc);
    }
    protectWatchPage(true);
    platform::stepAfterFault(f);
    t_watchStepping = true;
    return true;
}

}  // namespace rt
