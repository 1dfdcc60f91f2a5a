/*
 * Computes when a read would finish by walking it block by block, charging cache, sequential or
 * seek cost and then planning the next read-ahead. State passes between calls only through
 * DriveModel, so requests must be fed in the order they are served.
 */
#include "runtime/hw/drive_model.h"

#include <algorithm>
#include <cmath>

namespace rt {

namespace {

constexpr u64 kBlock = 0x8000;              // the drive reads whole 32 KiB blocks
constexpr u64 kWindow = 0x100000;           // the cache keeps the last 1 MiB read ahead
constexpr u64 kReadAheadPast = 0xE8000;     // read ahead 928 KiB past the request
constexpr double kCommand = 0.0006;         // command overhead
constexpr double kCacheRate = 1.0 / 33554432.0;   // 32 MiB/s out of the cache
constexpr double kRevolutionsPerSecond = 28.5;
constexpr double kTrackPitch = 7.4e-7;
constexpr double kDiscBytes = 4699979776.0;

double frac(double x) { return std::fmod(x, 1.0); }

}  // namespace

double discRadius(u64 position) { return std::sqrt(static_cast<double>(position) / kDiscBytes * 0.002788 + 0.000576); }

// Speed grows linearly with radius, from 2.1 MiB/s at 0.024 m to 3.325 MiB/s at 0.038 m, and stays
// there further out.
double discSpeed(u64 position) {
    double r = std::min(discRadius(position), 0.038);
    return ((r - 0.024) / (0.038 - 0.024) * 1.225 + 2.1) * 1024 * 1024;
}

double driveCompletionTime(DriveModel& m, u64 offset, u32 length, double now, bool fast) {
    const double t0 = std::max(m.lastCompletion, now);
    if (fast) return m.lastCompletion = t0 + 0.0005 + length / 16000000.0;

    // The cached window and how far the read-ahead has come by t0.
    u64 window = 0, progress = 0;
    if (m.readAheadReadyTime > m.readAheadStartTime) {
        window = m.readAheadEnd < kWindow ? 0 : m.readAheadEnd - kWindow;
        if (t0 >= m.readAheadReadyTime) {
            progress = m.readAheadEnd;
        } else {
            double done = static_cast<double>(m.readAheadEnd - m.readAheadStart) * (t0 - m.readAheadStartTime) /
                          (m.readAheadReadyTime - m.readAheadStartTime);
            // Only whole blocks count as read, so a partly read block is not yet in the cache.
            progress = (m.readAheadStart + static_cast<u64>(done)) & ~(kBlock - 1);
        }
    }
    u64 head = progress;
    const u64 first = offset & ~(kBlock - 1);
    u64 cacheEnd = progress;
    // A request behind the window empties the cache, and the equal bounds force a new read-ahead
    // below; head keeps its place for the seek.
    if (first < window) window = cacheEnd = 0;

    double t = t0 + kCommand;
    if (length == 0) return m.lastCompletion = t;
    bool seeked = false;
    const u64 end = offset + length;
    u64 last = first;
    for (u64 b = first; b < end; b += kBlock) {
        last = b;
        // Cached blocks cost only the bytes asked for, disc blocks their full 32 KiB.
        const u64 n = std::min(end, b + kBlock) - std::max(offset, b);
        if (b >= window && b < cacheEnd) {
            t += static_cast<double>(n) * kCacheRate;
        } else if (b == head) {
            t += kBlock / discSpeed(b + kBlock / 2);
            head = b + kBlock;
        } else {
            double d = std::fabs(discRadius(head) - discRadius(b));
            t += d < 0.001 ? 50 * d + 0.035 : 4.5 * d + 0.075;
            // Waits for the target angle to come round; the added 1 keeps the difference positive.
            // Target 0.2 and current 0.7 give half a revolution, about 17.5 ms.
            t += frac(frac(discRadius(b) / kTrackPitch) + 1 - frac(t * kRevolutionsPerSecond)) / kRevolutionsPerSecond;
            head = b + kBlock;
            seeked = true;
        }
    }

    // 0x10000 is the window less the 0xF0000 bytes read from last onwards, so a new read-ahead
    // ends beyond the old one and span stays positive.
    if (last - window > 0x10000 || window == cacheEnd) {
        m.readAheadStart = std::max(cacheEnd, last);
        m.readAheadEnd = last + kBlock + kReadAheadPast;
        if (seeked) m.readAheadEnd = std::max(m.readAheadEnd, first + kWindow);
        m.readAheadStartTime = t;
        const u64 span = m.readAheadEnd - m.readAheadStart;
        m.readAheadReadyTime = t + static_cast<double>(span) / discSpeed(m.readAheadStart + span / 2);
    }
    return m.lastCompletion = t;
}

}  // namespace rt
