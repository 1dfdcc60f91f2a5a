#include "runtime/frontend/frame_handoff.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/platform.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/timing.h"
#include "runtime/diag/frame_probes.h"
#include "runtime/diag/gx_timing.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/translator.h"
#include "runtime/hw/vi.h"
#include "runtime/patches/game_fixes.h"

namespace rt {

namespace {

constexpr size_t kQueuedWithoutWait = 5;
constexpr auto kRoomWait = std::chrono::milliseconds(50);

// The only graphics structure the two threads share. One condition variable serves both
// directions; every change notifies all waiters.
struct FrameQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<GxFramePtr> frames;
};

FrameQueue& queue() {
    static FrameQueue q;
    return q;
}

std::atomic<u64> s_frameCount{0};
// Game thread only.
GxFramePtr s_current = std::make_shared<GxFrame>();

void queueFrame(GxFramePtr frame) {
    FrameQueue& q = queue();
    std::unique_lock lock(q.mutex);
    if (q.frames.size() > kQueuedWithoutWait) {
        lock.unlock();
        // Other guest threads, interrupts and the audio keep running while the game waits.
        sched::withCpuReleased([&q] {
            std::unique_lock wait(q.mutex);
            q.changed.wait_for(wait, kRoomWait, [&q] { return q.frames.size() <= kQueuedWithoutWait; });
        });
        lock.lock();
    }
    q.frames.push_back(std::move(frame));
}

}  // namespace

u64 gxFrameCount() { return s_frameCount.load(std::memory_order_relaxed); }

double gxNow() {
    static const std::int64_t origin = platform::steadyNowNs();
    return static_cast<double>(platform::steadyNowNs() - origin) * 1e-9;
}

void gxEndFrame() {
    gameFixesFrame();
    u64 number = s_frameCount.load(std::memory_order_relaxed) + 1;
    s_frameCount.store(number, std::memory_order_relaxed);
    // Before the stamps: a paced or slowed frame is submitted when its wait is over.
    frameEndProbes(number);
    const u64 start = gxTimingOn() ? readTsc() : 0;

    GxFramePtr frame = std::move(s_current);
    frame->number = number;
    gxCloseFrame(*frame);   // the frame takes the commands, records and snapshot blocks
    gxFifoFrameEnded();
    frame->submitTime = gxNow();
    frame->viTime = viLastRetraceTime();
    queueFrame(std::move(frame));

    s_current = std::make_shared<GxFrame>();
    gxOpenFrame(*s_current);   // its preamble, per-frame state and first pass marker
    queue().changed.notify_all();
    if (start) gxTimingAddHandoff(readTsc() - start);
}

bool gxTakeFrames(std::vector<GxFramePtr>& frames, int timeoutMs) {
    frames.clear();
    FrameQueue& q = queue();
    std::unique_lock lock(q.mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!q.changed.wait_until(lock, deadline, [&q] { return !q.frames.empty(); })) return false;
    for (GxFramePtr& f : q.frames) frames.push_back(std::move(f));
    q.frames.clear();
    q.changed.notify_all();
    return true;
}

}  // namespace rt
