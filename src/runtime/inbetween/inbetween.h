// The history of game frames the frontend draws from: each frame's display time, the
// presentation delay and the display clock that says which moment the next picture shows.
// Main thread only.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "runtime/gx/frame.h"

namespace rt {

// The column scales and the rotation (a unit quaternion x, y, z, w) of a matrix's left 3x3
// block, as the matrix blend splits it.
struct InterpRotation {
    float scale[3];
    float q[4];
};

// The split matrices of one frame's draw records, each made when first asked for and kept
// with the frame's history entry, so that the match and every build split a matrix once.
class InterpRotations {
public:
    // The split of record `index` of `frame` (its matrix m, 3 by `columns` words, host order),
    // or null when it does not split; valid until the next call. One object serves one frame.
    const InterpRotation* of(const GxFrame& frame, size_t index, const float* m, int columns) {
        const u32 slot = index < slots_.size() ? slots_[index] : 0;
        if (slot == 0) return split(frame, index, m, columns);
        return slot == 1 ? nullptr : &rotations_[slot - 2];
    }
    void clear();

private:
    const InterpRotation* split(const GxFrame& frame, size_t index, const float* m, int columns);

    std::vector<u32> slots_;   // per record: 0 not split yet, 1 does not split, k the rotation k - 2
    std::vector<InterpRotation> rotations_;
};

// One frame of the history.
struct InterpEntry {
    GxFramePtr frame;
    // Per draw record of this frame: the paired record's index in the previous entry's
    // frame, or -1. Empty for the first frame ever pushed.
    std::vector<s32> pairing;
    bool cut = false;           // not to be blended with the previous frame
    double displayTime = 0;     // gxNow seconds
    InterpRotations rotations;  // of this frame's matrices
};

inline constexpr size_t kInterpHistoryLength = 4;

// Oldest first, at most kInterpHistoryLength entries. Lives for the process.
extern std::deque<InterpEntry> g_interpHistory;

// The timing state beside the history, and the statistics ZPR_INTERP_STATS reports.
struct InterpTiming {
    double delay = 0.004;                 // held back behind the display time, in [0, 0.03]
    double stepAverage = 1.001 / 60;      // smoothed distance between display times
    double clock = -1;                    // last display time handed out; below 0 unset
    double lastHostTime = 0;
    double lastAskedTime = 0;             // display time of the previous build
    double lateSum = 0;                   // submit minus display time, since the last report
    u32 lateFrames = 0;
    u32 starved = 0;                      // builds that caught up with the newest frame
};
extern InterpTiming g_interpTiming;

// Takes a finished frame into the history: its display time, its pairing with the newest
// entry, and the history trimmed to four.
void interpPush(GxFramePtr frame);
// The presentation delay: step average + delay + 1.5 ms.
double interpDelay();
// The newest frame of the history (not owned), or null while it is empty.
const GxFrame* interpLatest();
// The newest frame's display time, 0 while the history is empty.
double interpLatestTime();
// The display time to show at host time now (gxNow seconds).
double interpClock(double now);

// Pairs the draw records of a new frame with those of the previous one and decides whether
// it is a cut; fills the entry's pairing and cut flag.
void interpMatch(const GxFrame& previous, InterpEntry& entry);
// The same with the previous frame's split matrices at hand (the history's newest entry's).
void interpMatch(const GxFrame& previous, InterpRotations& previousRotations, InterpEntry& entry);

// The bytes to draw at display time t: the frame due then, its bytes in `bytes` with paired
// draws moved part of the way back toward the previous frame, vertex-array copies made for
// them appended to `blocks`, and the blend fraction used (1: the frame unchanged). Null with
// an empty history, and then nothing is touched.
GxFramePtr interpBuild(double t, std::vector<u8>& bytes, std::vector<GxBlock>& blocks, float* fraction);

// Blends two 3 by `columns` matrices (row-major, host order; 4 columns: translation last)
// by fraction f into out. 1 blended, 2 a jump (not to be blended). With a null out only
// the jump test is made.
int interpMatrix(const float* previous, const float* next, int columns, float f, float* out);
// The same with both matrices split already (null: the matrix does not split).
int interpMatrix(const float* previous, const float* next, const InterpRotation* a, const InterpRotation* b,
                 int columns, float f, float* out);

// Blends the positions of `count` vertices `stride` bytes apart (big-endian components of
// `type`, integers scaled by 2^-shift) into out. 0 nothing to do, 1 blended, 2 a jump or a
// value out of range (out untouched).
int interpVertices(const u8* previous, const u8* next, u8* out, u32 count, u32 stride, u32 components, u32 type,
                   u32 shift, float f);

}  // namespace rt
