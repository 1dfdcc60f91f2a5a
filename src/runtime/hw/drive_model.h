// The console DVD drive's delivery times, as a pure model: when the bytes of a read would
// arrive, given where the head stands and what the drive has read ahead.
#pragma once
#include "ctx.h"

namespace rt {

// The drive's state between requests, in seconds since the disc clock's origin and byte
// positions on the disc. A read-ahead is recorded while readyTime > startTime.
struct DriveModel {
    double lastCompletion = 0;
    u64 readAheadStart = 0;
    u64 readAheadEnd = 0;
    double readAheadStartTime = 0;
    double readAheadReadyTime = 0;
};

// Disc radius in metres and read speed in bytes per second at a byte position.
double discRadius(u64 position);
double discSpeed(u64 position);

// Completion time of a read of length bytes at the disc offset that arrives at now, in fast
// mode (a fixed cost and 16 MB/s) or as the console's drive. Updates the model, including
// its last completion time.
double driveCompletionTime(DriveModel& m, u64 offset, u32 length, double now, bool fast);

}  // namespace rt
