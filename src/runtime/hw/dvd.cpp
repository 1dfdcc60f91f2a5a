/*
 * Serves guest disc reads from an image file on a thread of its own. dvdSubmit fills the command
 * block, stamps the request with a sequence number and queues it; dvdDriveMain reads the bytes,
 * sleeps until the drive model's completion time and copies them to the guest; complete then
 * queues a closure that updates the block and calls the guest back. The sequence number is checked
 * before the copy and again in the closure, so a cancelled or superseded request has no effect on
 * the guest.
 */
#include "runtime/hw/dvd.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/stall.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/hw/drive_model.h"
#include "runtime/hw/dvd_image.h"

namespace rt {

// Goes up in dvdSubmit and down in complete, for stale requests too, so cancelling a read does not
// lower it at once.
std::atomic<int> g_dvdInFlightCount{0};
const s64 g_discClockOrigin = platform::steadyNowNs();

namespace {

constexpr u32 kArenaHiWord = 0x80000034, kFstAddressWord = 0x80000038, kFstSizeWord = 0x8000003C;

// The queue, and whether the drive thread runs. Never destroyed: the drive thread waits on
// it while the process ends.
struct DriveQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Request> requests;
    bool driveStarted = false;
};
DriveQueue& g_dvdQueue = *new DriveQueue;

// The latest sequence number of each command block, and the counter that hands them out.
std::mutex s_inFlightMutex;
// Guarded by s_inFlightMutex, as is s_seqCounter. Entries are overwritten and not erased, so there
// is one for each block address used so far.
std::unordered_map<u32, u64> g_dvdInFlight;
u64 s_seqCounter = 0;

// The image file and its position.
std::mutex s_imageMutex;
std::FILE* s_image = nullptr;

// Call with s_inFlightMutex held. If a read got number 5 and a cancel then stored 6 for its block,
// the read no longer matches and is stale.
bool isCurrent(const Request& r) {
    auto it = g_dvdInFlight.find(r.block);
    return it != g_dvdInFlight.end() && it->second == r.seq;
}

}  // namespace

std::vector<u8> g_fstCopy;

bool dvdLogOn() {
    static const bool on = platform::getEnv("ZPR_DVD_LOG") != nullptr;
    return on;
}

std::string guestString(u32 addr, u32 max) {
    std::string s;
    for (u32 i = 0; i < max; ++i) {
        char ch = static_cast<char>(*hostp(addr + i));
        if (!ch) break;
        s.push_back(ch);
    }
    return s;
}

// Copies in pieces, each ending where its host range ends, so no single memcpy runs past a range.
void copyToGuest(u32 dst, const u8* src, u32 length) {
    for (u32 done = 0; done < length;) {
        u32 a = dst + done;
        // hostp maps the locked cache and main memory each to a host range of their own.
        u32 room = (a >> 28) == 0xE ? 0x4000 - (a & 0x3FFF) : kHostMemSize - (a & kHostMemMask);
        // For 0xE0003FF0 the room is 0x10, so a 0x40-byte copy moves 16 bytes, then translates
        // 0xE0004000 afresh.
        u32 n = std::min(room, length - done);
        std::memcpy(hostp(a), src + done, n);
        done += n;
    }
}

// The header is checked before anything changes, so on an error the previous image, the table and
// the low-memory words stay as they were.
std::string dvdOpenImage(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "can't open disc image " + path;
    u8 header[kFstHeaderSize];
    FstPlacement fst;
    std::string error = "too short for a disc header";
    if (platform::seekFile(f, kFstHeaderOffset) && std::fread(header, 1, sizeof header, f) == sizeof header)
        error = placeFst(header, fst);
    if (!error.empty()) {
        std::fclose(f);
        return "disc image " + path + ": " + error;
    }
    // A short image leaves the table incomplete; the guest sees what was read.
    std::vector<u8> bytes(fst.size);
    // The buffer starts zeroed, so whatever a failed seek or short read leaves out reaches the
    // guest as zeros.
    if (platform::seekFile(f, static_cast<s64>(fst.offset))) (void)std::fread(bytes.data(), 1, bytes.size(), f);
    copyToGuest(fst.address, bytes.data(), fst.size);
    g_fstCopy = std::move(bytes);
    // Lowering the arena's top to the table keeps the guest's heap from growing over it.
    wr32(kArenaHiWord, fst.address);
    wr32(kFstAddressWord, fst.address);
    wr32(kFstSizeWord, fst.size);
    {
        std::lock_guard lock(s_imageMutex);
        // Swapped under the image lock, so the old file is not closed while dvdReadImage is using
        // it.
        if (s_image) std::fclose(s_image);
        s_image = f;
    }
    logPrintf("[dvd] disc %s, FST %u bytes at %08X\n", path.c_str(), fst.size, fst.address);
    return {};
}

// Seek and read share one lock because they share the file's position. An offset above INT64_MAX
// would turn negative in the cast, so it is refused first.
bool dvdReadImage(u64 offset, u8* dst, u32 length) {
    std::lock_guard lock(s_imageMutex);
    if (!s_image || offset > static_cast<u64>(INT64_MAX)) return false;
    if (!platform::seekFile(s_image, static_cast<s64>(offset))) return false;
    return std::fread(dst, 1, length, s_image) == length;
}

// Storing a new sequence number also makes an earlier read on the same block stale.
void dvdSubmit(u32 block, u32 destination, u32 length, u64 offset, u32 callback, u32 command) {
    if (dvdLogOn())
        logPrintf("[dvd] frame %llu: read %s (%u bytes) -> %08X\n", static_cast<unsigned long long>(gxFrameCount()),
                  dvdDescribeOffset(offset).c_str(), length, destination);
    wr32(block + kDvdCommand, command);
    wr32(block + kDvdState, kDvdStateBusy);
    wr32(block + kDvdDestination, destination);
    wr32(block + kDvdLength, length);
    wr32(block + kDvdOffset, static_cast<u32>(offset));
    wr32(block + kDvdTransferred, 0);
    wr32(block + kDvdCallback, callback);
    u64 seq;
    {
        std::lock_guard lock(s_inFlightMutex);
        seq = ++s_seqCounter;
        g_dvdInFlight[block] = seq;
    }
    // Counted before the request is visible in the queue, because the drive thread may complete
    // it, and count it down, as soon as it is.
    g_dvdInFlightCount.fetch_add(1);
    std::lock_guard lock(g_dvdQueue.mutex);
    if (!g_dvdQueue.driveStarted) {
        // Tested and set under the queue lock, so two submitters cannot start two threads. The new
        // thread waits on that lock until the request is in.
        g_dvdQueue.driveStarted = true;
        std::thread(dvdDriveMain).detach();
    }
    g_dvdQueue.requests.push_back({block, destination, length, callback, offset, seq});
    g_dvdQueue.ready.notify_one();
}

// Serves one request at a time. The model and the buffer belong to this thread alone and need no
// lock; the buffer only grows and is reused between reads.
void dvdDriveMain() {
    registerGuestThread();
    const bool fast = fastDisc();
    logPrintf("[dvd] drive timing: %s\n", fast ? "fast (--fast-disc)" : "as the console's drive");
    DriveModel model;
    std::vector<u8> buffer;
    for (;;) {
        Request r;
        {
            std::unique_lock lock(g_dvdQueue.mutex);
            g_dvdQueue.ready.wait(lock, [] { return !g_dvdQueue.requests.empty(); });
            r = g_dvdQueue.requests.front();
            g_dvdQueue.requests.pop_front();
        }
        // A read longer than main memory is refused at once, as a command of no length.
        const bool servable = r.length <= kDvdMaxRead;
        bool ok = false;
        if (servable) {
            if (buffer.size() < r.length) buffer.resize(r.length);
            ok = dvdReadImage(r.offset, buffer.data(), r.length);
        }
        // A refused read is timed as length 0 and costs just the fixed overhead, while a failed
        // image read still takes its full time.
        double t = driveCompletionTime(model, r.offset, servable ? r.length : 0, dvdNow(), fast);
        sleepUntil(g_discClockOrigin + static_cast<s64>(t * 1e9), false);
        // Under the lock cancellation takes, so a request cancelled or superseded before its
        // time never writes its bytes.
        {
            std::lock_guard lock(s_inFlightMutex);
            if (ok && isCurrent(r)) copyToGuest(r.destination, buffer.data(), r.length);
        }
        complete(r, ok ? static_cast<int>(r.length) : -1);
    }
}

// Runs for stale requests too, to keep the in-flight count right; the closure decides whether the
// guest hears of it.
void complete(const Request& r, int result) {
    g_dvdInFlightCount.fetch_sub(1);
    sched::queueInterrupt([r, result](Ctx& c) {
        {
            std::lock_guard lock(s_inFlightMutex);
            // A cancel can arrive between the copy and this closure, hence the second check. The
            // lock is released before the callback, which may submit another read and take the
            // same lock.
            if (!isCurrent(r)) return;
        }
        if (rd32(r.block + kDvdState) == kDvdStateCanceled) return;
        // The block is finished before the callback runs, so the callback can inspect or reuse it.
        // A result of -1 records 0 bytes transferred and passes 0xFFFFFFFF in r3.
        wr32(r.block + kDvdState, result >= 0 ? kDvdStateDone : kDvdStateFailed);
        wr32(r.block + kDvdTransferred, static_cast<u32>(std::max(result, 0)));
        if (r.callback) {
            c.r[3] = static_cast<u32>(result);
            c.r[4] = r.block;
            c.call(r.callback);
        }
    });
}

// The new number belongs to no request, so nothing already queued on the block can match it. The
// request itself stays queued and is still timed.
void dvdForgetRequest(u32 block) {
    std::lock_guard lock(s_inFlightMutex);
    g_dvdInFlight[block] = ++s_seqCounter;
}

std::string dvdDescribeOffset(u64 offset) {
    const u32 fst = rd32(kFstAddressWord);
    if (!fst) return "?";
    // The walk reads the table as it stands in guest memory, bounded by its recorded size.
    const u32 size = rd32(kFstSizeWord);
    // Takes the smaller of the root's entry count and what the recorded size can hold, so a
    // damaged count cannot lengthen the walk.
    const u32 count = std::min(rd32(fst + 8), size / kFstEntrySize);
    const u32 strings = fst + count * kFstEntrySize;
    // Each pair holds the index just past a directory's entries and its path prefix. A directory
    // with end index 6 is popped when i reaches 6; the root stays at the bottom.
    std::vector<std::pair<u32, std::string>> dirs{{count, ""}};
    for (u32 i = 1; i < count; ++i) {
        while (dirs.size() > 1 && i >= dirs.back().first) dirs.pop_back();
        const u32 e = fst + i * kFstEntrySize;
        // The top byte of w0 marks a directory and its low 24 bits locate the name. A file has its
        // disc offset in w1 and length in w2; a directory has its end index in w2.
        const u32 w0 = rd32(e), w1 = rd32(e + 4), w2 = rd32(e + 8);
        std::string name = guestString(strings + (w0 & 0xFFFFFF), 256);
        if (w0 >> 24) {
            dirs.emplace_back(w2, dirs.back().second + name + "/");
        } else if (offset >= w1 && offset < u64(w1) + w2) {
            // The distance is decimal: offset 0x1010 in a file that starts at 0x1000 gives "+16".
            return dirs.back().second + name + "+" + std::to_string(offset - w1);
        }
    }
    return "?";
}

// The request in service has left the queue, so it is counted as in flight but not listed.
std::string dvdStatusText() {
    std::lock_guard lock(g_dvdQueue.mutex);
    std::string text = "in flight " + std::to_string(g_dvdInFlightCount.load()) + ", queued " + std::to_string(g_dvdQueue.requests.size());
    for (const Request& r : g_dvdQueue.requests) text += "; " + dvdDescribeOffset(r.offset);
    return text;
}

bool fastDisc() {
    static const bool fast = platform::getEnv("ZPR_FAST_DISC") != nullptr;
    return fast;
}

double dvdNow() { return static_cast<double>(platform::steadyNowNs() - g_discClockOrigin) / 1e9; }


}  // namespace rt
