/*
 * Formats messages for the console and an optional log file, and records which guest functions
 * each host thread entered. logPrintf and fatal share g_logMutex, so their output does not mix.
 * trace_enter fills a ring owned by the calling thread without a lock; g_traceMutex guards just
 * the list of rings. The dump functions read those rings while their threads may still be writing.
 */
#include "runtime/core/log.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "runtime/core/hle.h"

namespace rt {

std::mutex g_logMutex;
std::FILE* g_logFile = nullptr;
bool g_logAtLineStart = true;
std::int64_t g_logStart = 0;
static bool s_logStarted = false;

std::mutex g_traceMutex;
std::vector<TraceRing*> g_traceRings;
std::atomic<s32> g_traceBudget{0};

// Owns the rings' storage; they stay valid until static destruction.
static std::vector<std::unique_ptr<TraceRing>> s_ringStorage;
static thread_local TraceRing* t_ring = nullptr;

void logOpen(const char* path) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logFile = std::fopen(path, "w");
}

// Writes one message to the file: a time prefix at every line start.
static void writeToFile(const char* text) {
    std::int64_t now = platform::steadyNowNs();
    // The clock starts at the first message and not at logOpen, so the first prefix reads
    // 00:00.000.
    if (!s_logStarted) {
        s_logStarted = true;
        g_logStart = now;
    }
    if (*text) {
        // 125.5 s after the start gives minutes 2 and seconds 5.5, printed as "02:05.500 ".
        double t = static_cast<double>(now - g_logStart) / 1e9;
        int minutes = static_cast<int>(t / 60);
        double seconds = std::fmod(t, 60.0);
        const char* p = text;
        // Each pass writes one piece up to and including its newline. "a\nb" gives two prefixed
        // pieces, and since "b" leaves the line open, the next message continues it without a
        // prefix.
        while (*p) {
            const char* nl = std::strchr(p, '\n');
            size_t len = nl ? static_cast<size_t>(nl - p + 1) : std::strlen(p);
            if (g_logAtLineStart) std::fprintf(g_logFile, "%02d:%06.3f ", minutes, seconds);
            std::fwrite(p, 1, len, g_logFile);
            g_logAtLineStart = p[len - 1] == '\n';
            p += len;
        }
    }
    std::fflush(g_logFile);
}

void logPrintf(const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    va_list args;
    va_start(args, fmt);
    // vprintf uses up args, so the file's formatting needs its own copy.
    va_list again;
    va_copy(again, args);
    std::vprintf(fmt, args);
    std::fflush(stdout);
    if (g_logFile) {
        // The file's copy is cut at 2047 characters; the console gets the whole message.
        char buf[2048];
        std::vsnprintf(buf, sizeof buf, fmt, again);
        writeToFile(buf);
    }
    va_end(again);
    va_end(args);
}

TraceRing* currentTraceRing() { return t_ring; }

void trace_enter(u32 addr, Ctx& c) {
    TraceRing* ring = t_ring;
    if (!ring) {
        auto fresh = std::make_unique<TraceRing>();
        // Zeroed before the ring is published, as traceDumpRing takes 0 for an unused slot.
        for (auto& e : fresh->entries) e.store(0, std::memory_order_relaxed);
        fresh->next.store(0, std::memory_order_relaxed);
        fresh->calls.store(0, std::memory_order_relaxed);
        ring = fresh.get();
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traceRings.push_back(ring);
        s_ringStorage.push_back(std::move(fresh));
        t_ring = ring;
    }
    // Plain loads and stores are enough, because no other thread writes to this ring.
    u32 n = ring->next.load(std::memory_order_relaxed);
    ring->entries[n & 63].store(addr, std::memory_order_relaxed);
    ring->next.store(n + 1, std::memory_order_relaxed);
    ring->calls.store(ring->calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    // The load keeps a spent budget from being counted down further. If two threads both see 1,
    // the subtractions leave 0 and -1, and only the first prints.
    if (g_traceBudget.load(std::memory_order_relaxed) > 0 &&
        g_traceBudget.fetch_sub(1, std::memory_order_relaxed) - 1 >= 0) {
        const char* name = guestName(addr);
        logPrintf("[trace] %08X %s (lr %08X r3 %08X)\n", addr, name ? name : "", c.lr, c.r[3]);
    }
}

void traceDumpRing(const TraceRing& ring, u32 n) {
    u32 next = ring.next.load(std::memory_order_relaxed);
    for (u32 k = 0; k < n; ++k) {
        // With next = 70 and n = 12 this visits slots 58 to 63, then 0 to 5, oldest first. n must
        // not exceed 64.
        u32 entry = ring.entries[(next + 64 - n + k) & 63].load(std::memory_order_relaxed);
        if (entry == 0) continue;
        const char* name = guestName(entry);
        std::printf("    %08X %s\n", entry, name ? name : "");
    }
}

void traceDumpThreads() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    std::printf("[watch] %zu host threads ran guest code\n", g_traceRings.size());
    for (size_t i = 0; i < g_traceRings.size(); ++i) {
        std::printf("  thread %zu: %llu calls, last:\n", i,
                    static_cast<unsigned long long>(g_traceRings[i]->calls.load(std::memory_order_relaxed)));
        traceDumpRing(*g_traceRings[i], 12);
    }
    std::fflush(stdout);
}

void fatal(const char* fmt, ...) {
    // Held until the process exits, so other threads' messages cannot cut into the report. For the
    // same reason the report must not go through logPrintf, which would lock it again.
    g_logMutex.lock();
    char text[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::printf("\nFATAL: %s\n", text);
    if (g_logFile) {
        std::fprintf(g_logFile, "FATAL: %s\n", text);
        std::fflush(g_logFile);
    }
    if (traceOnNow()) {
        std::printf("recent guest functions on this thread (oldest first):\n");
        if (TraceRing* ring = t_ring) traceDumpRing(*ring, 64);
    }
    platform::exitNow(1);
}

}  // namespace rt
