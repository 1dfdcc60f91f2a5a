// Draw matching: every draw record of a new frame is paired with the record of the previous
// frame that draws the same thing (by identity key, by sequence hash, or, for copies of one
// vertex source, by position), and frames whose 3D matrices jump are recognised as cuts.
#include "runtime/inbetween/match.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/gx/components.h"
#include "runtime/gx/records.h"
#include "runtime/inbetween/inbetween.h"

namespace rt {

namespace {

constexpr float kOutside = 1e30f;
constexpr s32 kMaxBand = 80;
constexpr s32 kBandMargin = 16;
constexpr u32 kCutMinimum = 8;

// A hash index from 64-bit keys to record indices; the first value stored for a key wins.
// Slots belong to the index's current generation, so emptying it between matches of frames
// of one size writes nothing. Keys that are hashes already (Mixed) pick their slot as they are.
template <bool Mixed = false>
class FlatIndex {
public:
    void reset(size_t entries) {
        size_t capacity = 16;
        while (capacity < entries * 2) capacity *= 2;
        if (capacity != slots_.size() || generation_ == ~0u) {
            slots_.assign(capacity, Slot{});
            generation_ = 0;
        }
        ++generation_;
        mask_ = capacity - 1;
    }
    // True when the key was new and the value stored.
    bool insertFirst(u64 key, u32 value) {
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) {
                slot = {key, value, generation_};
                return true;
            }
            if (slot.key == key) return false;
        }
    }
    // Asks for the slot of a key that will be used soon.
    void prefetch(u64 key) const { __builtin_prefetch(&slots_[home(key)]); }
    s32 find(u64 key) const {
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_) return -1;
            if (slot.key == key) return static_cast<s32>(slot.value);
        }
    }

private:
    size_t home(u64 key) const { return (Mixed ? key : gxMix(key)) & mask_; }
    struct Slot {
        u64 key = 0;
        u32 value = 0;
        u32 generation = 0;   // in use when it is the index's
    };
    std::vector<Slot> slots_;   // key and value side by side: one cache line per probe
    size_t mask_ = 0;
    u32 generation_ = 0;
};

// The copies of every group of one frame, in draw order within each group.
struct Groups {
    struct Range {
        u64 sourceId;
        u32 begin, end;
        u32 last;   // occurrence of the group's last copy listed
    };
    std::vector<InterpCopy> copies;   // each group's copies from its range's begin
    std::vector<Range> ranges;
    FlatIndex<> bySource;             // sourceId to range index
    // Working lists of the listing: each listed record's group and copy.
    std::vector<u32> groupOf;
    std::vector<InterpCopy> found;

    size_t count(s32 group) const { return group < 0 ? 0 : ranges[group].end - ranges[group].begin; }
};

// One occurrence of a new-frame group and the previous occurrence it maps to.
struct Mapped {
    u32 occurrence;
    s32 previous;
};

// Working tables of one match, kept between calls only for their storage.
struct Scratch {
    // Keys, sequence hashes and copy keys are hashes already.
    FlatIndex<true> byKey, bySeq, byCopy;
    std::vector<u8> firstCopy;   // per previous record: 1 when byCopy holds it for its copy key
    Groups previous, next;
    std::vector<std::vector<Mapped>> maps;   // per new-frame group; empty: no copy map
    std::vector<float> cost;
    std::vector<u8> direction;
    std::vector<s32> bands;
    std::vector<s32> aligned;
    std::vector<u32> order;
    // The frame whose groups are in `next`: the previous frame of the following match.
    std::weak_ptr<const GxFrame> listed;
};

// The copy key of a record of a group, without the final mix of sourceId ^ F(...): the mix is
// a bijection, so two keys are equal exactly when the mixed ones are, and the unmixed key is
// a hash already (sourceId is one), fit for picking a table slot.
inline u64 copyKey(u64 sourceId, u8 kind, u32 count, u32 param, u32 occurrence) {
    return sourceId ^ gxMix(count ^ (u64{param} << 12) ^ (u64{kind} << 32 | u64{occurrence} << 40));
}

inline u64 copyKey(const GxDrawRecord& r) { return copyKey(r.sourceId, r.kind, r.count, r.param, r.occurrence); }

// Indexes the records that `takes` under `keyOf`, in draw order, the first record winning, in
// a table sized for twice the records; `stored(i)` is called for each record that won. One
// walk over the records: each record's key is made some records ahead and its slot fetched
// then, as the tables are larger than the caches (32 records ahead cover a miss to memory).
template <typename Takes, typename KeyOf, typename Stored>
void indexRecords(const std::vector<GxDrawRecord>& draws, FlatIndex<true>& index, Takes takes, KeyOf keyOf,
                  Stored stored) {
    index.reset(draws.size());
    constexpr u32 kAhead = 32;
    u64 ahead[kAhead];
    const u32 records = static_cast<u32>(draws.size());
    auto fetch = [&](u32 i) {
        if (!takes(draws[i])) return;
        ahead[i % kAhead] = keyOf(draws[i]);
        index.prefetch(ahead[i % kAhead]);
    };
    for (u32 i = 0; i < std::min(records, kAhead); ++i) fetch(i);
    for (u32 i = 0; i < records; ++i) {
        const u64 key = ahead[i % kAhead];
        const bool taken = takes(draws[i]);
        if (i + kAhead < records) fetch(i + kAhead);
        if (taken && index.insertFirst(key, i)) stored(i);
    }
}

// The record's bytes in its frame's commands, or null when they would lie outside.
const u8* recordData(const GxFrame& f, const GxDrawRecord& r, u64 size) {
    return u64{r.offset} + size <= f.commands.size() ? f.commands.data() + r.offset : nullptr;
}

bool isPositionMatrix(const GxDrawRecord& r) { return r.kind == kGxPositionMatrixLoad && r.count == 12; }

// Whether p is the record of copy `occurrence` of r's group with r's kind, count and param
// (and so has the copy key r looks for).
bool sameCopyRecord(const GxDrawRecord& p, const GxDrawRecord& r, u32 occurrence) {
    return p.sourceId == r.sourceId && p.occurrence == occurrence && p.kind == r.kind && p.count == r.count &&
           p.param == r.param;
}

// Whether a record can have an anchor: a position matrix, or a direct draw with vertices.
bool anchorKind(const GxDrawRecord& r) { return isPositionMatrix(r) || (r.kind == kGxDraw && r.count != 0); }

// The anchor of a record of an anchor kind: a position matrix's translation, or a direct
// draw's first position; false when its bytes lie outside the frame's commands.
bool anchor(const GxFrame& f, const GxDrawRecord& r, InterpCopy& c) {
    if (isPositionMatrix(r)) {
        const u8* p = recordData(f, r, 48);
        if (!p) return false;
        c.x = gxLoadFloat(p + 12), c.y = gxLoadFloat(p + 28), c.z = gxLoadFloat(p + 44);
        return true;
    }
    const u32 components = std::min<u32>(r.posComponents, 3);
    const u8* p = recordData(f, r, u64{r.posOffset} + gxPositionBytes(r.posFormat, components));
    if (!p) return false;
    p += r.posOffset;
    const float scale = gxComponentScale(r.posFrac);
    float v[3] = {0, 0, 0};
    for (u32 i = 0; i < components; ++i) v[i] = gxReadComponent(p, i, r.posFormat, scale);
    c.x = v[0], c.y = v[1], c.z = v[2];
    return true;
}

// Lists the copies of each group in two passes over the records: count per group, then
// place, so the groups come out in draw order without sorting.
void listGroups(const GxFrame& f, Groups& g) {
    g.ranges.clear();
    g.groupOf.clear();
    g.found.clear();
    g.bySource.reset(f.draws.size());
    u64 lastSource = 0;   // the records of one copy come one after another: look their group up once
    s32 group = -1;
    for (const GxDrawRecord& r : f.draws) {
        if (r.sourceId == 0 || r.noInterp || !anchorKind(r)) continue;
        if (r.sourceId != lastSource) lastSource = r.sourceId, group = g.bySource.find(r.sourceId);
        // The same copy again (several records of one draw) is listed once.
        if (group >= 0 && g.ranges[group].last == r.occurrence) continue;
        InterpCopy c{r.occurrence, 0, 0, 0};
        if (!anchor(f, r, c)) continue;
        if (group < 0) {   // listed from its first record with an anchor
            group = static_cast<s32>(g.ranges.size());
            g.bySource.insertFirst(r.sourceId, static_cast<u32>(group));
            g.ranges.push_back({r.sourceId, 0, 0, 0});
        }
        Groups::Range& range = g.ranges[group];
        ++range.end;   // a count until the ranges are laid out
        range.last = r.occurrence;
        g.groupOf.push_back(static_cast<u32>(group));
        g.found.push_back(c);
    }
    u32 at = 0;
    for (Groups::Range& range : g.ranges) {
        const u32 n = range.end;
        range.begin = range.end = at;
        at += n;
    }
    g.copies.resize(at);
    for (size_t i = 0; i < g.found.size(); ++i) g.copies[g.ranges[g.groupOf[i]].end++] = g.found[i];
}

float length(const InterpCopy& c) { return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z); }

// A copy matches within max(0.6 x its distance from the origin, 30) units.
float reachOf(const InterpCopy& c) { return std::max(0.6f * length(c), 30.0f); }

// The cost of pairing the copies in order, one to one, or kOutside when one of them moved
// out of reach.
float diagonalCost(const InterpCopy* a, const InterpCopy* b, s32 m) {
    float sum = 0;
    for (s32 i = 0; i < m; ++i) {
        const float dx = b[i].x - a[i].x, dy = b[i].y - a[i].y, dz = b[i].z - a[i].z;
        const float squared = dx * dx + dy * dy + dz * dz, reach = reachOf(b[i]);
        if (squared > reach * reach) return kOutside;
        sum += std::sqrt(squared) / reach;
    }
    return sum;
}

// The alignment over a band of the edit-distance table, into out (one value per new copy).
// Row i covers the columns lo(i)..hi(i) around the diagonal; cells outside read as kOutside.
void align(const InterpCopy* a, s32 n, const InterpCopy* b, s32 m, std::vector<float>& cost,
           std::vector<u8>& direction, std::vector<s32>& bands, s32* out) {
    // As many copies as before, each near its own place: every other alignment leaves out at
    // least one copy of each frame (cost 0.5 each), so below 1 the one-to-one pairing is the
    // best. 0.9 leaves room for rounding.
    if (n == m && diagonalCost(a, b, m) < 0.9f) {
        for (s32 i = 0; i < m; ++i) out[i] = static_cast<s32>(a[i].occurrence);
        return;
    }
    const s32 k = std::min(std::abs(n - m), kMaxBand);
    const s32 width = 2 * k + 2 * kBandMargin + 1;
    cost.assign(static_cast<size_t>(m + 1) * width, kOutside);
    direction.assign(static_cast<size_t>(m + 1) * width, 0);
    bands.resize(2 * static_cast<size_t>(m + 1));
    for (s32 i = 0; i <= m; ++i) {
        const s32 c = m ? static_cast<s32>(static_cast<s64>(i) * n / m) : 0;
        bands[2 * i] = std::max(0, c - k - kBandMargin);
        bands[2 * i + 1] = std::min(n, c + k + kBandMargin);
    }
    auto cell = [&](s32 i, s32 j) -> float {
        const s32 lo = bands[2 * i];
        return j < lo || j > bands[2 * i + 1] ? kOutside : cost[static_cast<size_t>(i) * width + (j - lo)];
    };
    for (s32 i = 0; i <= m; ++i) {
        const s32 lo = bands[2 * i], hi = bands[2 * i + 1];
        float* row = cost.data() + static_cast<size_t>(i) * width - lo;
        u8* dirs = direction.data() + static_cast<size_t>(i) * width - lo;
        const float reach = i > 0 ? reachOf(b[i - 1]) : 0;
        for (s32 j = lo; j <= hi; ++j) {
            if (i == 0 && j == 0) {
                row[j] = 0;
                continue;
            }
            float best = kOutside;
            u8 dir = 0;
            if (i >= 1 && j >= 1) {
                const InterpCopy& p = a[j - 1];
                const InterpCopy& q = b[i - 1];
                const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
                const float squared = dx * dx + dy * dy + dz * dz;
                if (squared <= reach * reach) best = std::sqrt(squared) / reach + cell(i - 1, j - 1);
            }
            if (i >= 1) {
                const float up = cell(i - 1, j) + 0.5f;
                if (up < best) best = up, dir = 1;
            }
            if (j > lo) {
                const float left = row[j - 1] + 0.5f;
                if (left < best) best = left, dir = 2;
            }
            row[j] = std::min(best, kOutside);
            dirs[j] = dir;
        }
    }
    std::fill(out, out + m, -1);
    if (cell(m, n) >= kOutside) return;
    for (s32 i = m, j = n; i > 0 || j > 0;) {
        const s32 lo = bands[2 * i];
        const bool inside = j >= lo && j <= bands[2 * i + 1];
        const u8 dir = inside ? direction[static_cast<size_t>(i) * width + (j - lo)] : 0;
        if (!inside || (dir == 0 && (i == 0 || j == 0))) {
            if (i > 0) out[--i] = -1;
            else --j;
        } else if (dir == 0) {
            out[i - 1] = static_cast<s32>(a[j - 1].occurrence);
            --i, --j;
        } else if (dir == 1) {
            out[--i] = -1;
        } else {
            --j;
        }
    }
}

// The copy maps of the groups listed in both frames: per new-frame group, its occurrences
// sorted, each with the previous occurrence it maps to. An occurrence listed twice keeps the
// mapping of its first entry.
void mapCopies(Scratch& s) {
    s.maps.resize(s.next.ranges.size());
    std::vector<s32>& result = s.aligned;
    std::vector<u32>& order = s.order;
    for (size_t g = 0; g < s.next.ranges.size(); ++g) {
        std::vector<Mapped>& map = s.maps[g];
        map.clear();
        const Groups::Range b = s.next.ranges[g];
        const s32 pg = s.previous.bySource.find(b.sourceId);
        if (pg < 0) continue;
        const Groups::Range a = s.previous.ranges[pg];
        const InterpCopy* prev = s.previous.copies.data() + a.begin;
        const InterpCopy* next = s.next.copies.data() + b.begin;
        const s32 n = static_cast<s32>(a.end - a.begin), m = static_cast<s32>(b.end - b.begin);
        result.resize(m);
        if (n == 1 && m == 1) result[0] = static_cast<s32>(prev[0].occurrence);   // however far it moved
        else align(prev, n, next, m, s.cost, s.direction, s.bands, result.data());
        order.resize(m);
        for (s32 i = 0; i < m; ++i) order[i] = static_cast<u32>(i);
        // Copies are listed in draw order, which is normally their occurrences' order already.
        if (!std::is_sorted(next, next + m, [](const InterpCopy& x, const InterpCopy& y) { return x.occurrence < y.occurrence; }))
            std::stable_sort(order.begin(), order.end(),
                             [next](u32 x, u32 y) { return next[x].occurrence < next[y].occurrence; });
        for (u32 i : order)
            if (map.empty() || map.back().occurrence != next[i].occurrence) map.push_back({next[i].occurrence, result[i]});
    }
}

s32 findMapped(const std::vector<Mapped>& map, u32 occurrence, bool& listed) {
    // Occurrences 0, 1, 2 ... without a gap, the usual case, sit at their own index.
    if (map.back().occurrence == map.size() - 1) {
        listed = occurrence < map.size();
        return listed ? map[occurrence].previous : -1;
    }
    auto it = std::lower_bound(map.begin(), map.end(), occurrence,
                               [](const Mapped& m, u32 o) { return m.occurrence < o; });
    listed = it != map.end() && it->occurrence == occurrence;
    return listed ? it->previous : -1;
}

struct DebugSwitch {
    bool on = false, all = false;
    u64 frame = 0;
};

const DebugSwitch& debugSwitch() {
    static const DebugSwitch d = [] {
        DebugSwitch s;
        const char* v = platform::getEnv("ZPR_INTERP_DEBUG");
        if (!v) return s;
        s.on = true;
        s.all = std::strcmp(v, "all") == 0;
        s.frame = std::strtoull(v, nullptr, 10);
        return s;
    }();
    return d;
}

bool statsOn() {
    static const bool on = platform::getEnv("ZPR_INTERP_STATS") != nullptr;
    return on;
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    out += line;
}

}  // namespace

std::vector<s32> interpAlignCopies(const std::vector<InterpCopy>& previous, const std::vector<InterpCopy>& next) {
    std::vector<float> cost;
    std::vector<u8> direction;
    std::vector<s32> bands, out(next.size());
    align(previous.data(), static_cast<s32>(previous.size()), next.data(), static_cast<s32>(next.size()), cost,
          direction, bands, out.data());
    return out;
}

void interpMatch(const GxFrame& previous, InterpEntry& entry) {
    static InterpRotations rotations;   // main thread only
    rotations.clear();
    interpMatch(previous, rotations, entry);
}

void interpMatch(const GxFrame& previous, InterpRotations& previousRotations, InterpEntry& entry) {
    static Scratch s;   // main thread only
    const GxFrame& next = *entry.frame;
    entry.rotations.clear();
    entry.pairing.assign(next.draws.size(), -1);
    entry.cut = false;

    // Records of groups are mostly paired through their copy keys; the key and sequence-hash
    // tables, for the others, are made when first asked.
    const std::vector<GxDrawRecord>& before = previous.draws;
    s.firstCopy.assign(before.size(), 0);
    indexRecords(before, s.byCopy, [](const GxDrawRecord& r) { return r.sourceId != 0; },
                 [](const GxDrawRecord& r) { return copyKey(r); }, [&](u32 i) { s.firstCopy[i] = 1; });
    bool keysIndexed = false, sequencesIndexed = false;
    auto findKey = [&](u64 key) {
        if (!keysIndexed)
            indexRecords(before, s.byKey, [](const GxDrawRecord&) { return true; },
                         [](const GxDrawRecord& r) { return r.key; }, [](u32) {});
        keysIndexed = true;
        return s.byKey.find(key);
    };
    auto findSequence = [&](u64 seqHash) {
        if (!sequencesIndexed)
            indexRecords(before, s.bySeq, [](const GxDrawRecord& r) { return r.seqHash != r.key; },
                         [](const GxDrawRecord& r) { return r.seqHash; }, [](u32) {});
        sequencesIndexed = true;
        return s.bySeq.find(seqHash);
    };
    // The previous frame was the new one of the last match: its groups are listed already.
    if (s.listed.lock().get() == &previous) std::swap(s.previous, s.next);
    else listGroups(previous, s.previous);
    listGroups(next, s.next);
    s.listed = entry.frame;
    mapCopies(s);

    const DebugSwitch& debug = debugSwitch();
    std::string debugLines;
    u32 moved = 0, jumped = 0;
    u32 total[7] = {}, paired[7] = {}, unpaired[7] = {};
    u64 lastSource = 0;
    s32 lastGroup = -1;
    // Copies are mostly drawn in the same order in both frames, so the record after the last
    // candidate is tried first: when it is the wanted copy's record and the first with its
    // copy key, it is the one the table holds.
    s32 lastCandidate = -1;
    auto findCopy = [&](const GxDrawRecord& r, u32 occurrence) -> s32 {
        const size_t after = static_cast<size_t>(lastCandidate + 1);
        if (after < before.size() && s.firstCopy[after] && sameCopyRecord(before[after], r, occurrence))
            return static_cast<s32>(after);
        return s.byCopy.find(copyKey(r.sourceId, r.kind, r.count, r.param, occurrence));
    };
    for (size_t i = 0; i < next.draws.size(); ++i) {
        const GxDrawRecord& r = next.draws[i];
        if (r.kind < 7) ++total[r.kind];
        if (r.noInterp) continue;

        s32 candidate = -1;
        bool groupMiss = false, viaGroup = false;
        s32 group = -1;
        if (r.sourceId) {
            if (r.sourceId != lastSource) lastSource = r.sourceId, lastGroup = s.next.bySource.find(r.sourceId);
            group = lastGroup;
            if (group >= 0 && !s.maps[group].empty()) {
                bool listed;
                const s32 mapped = findMapped(s.maps[group], r.occurrence, listed);
                if (listed) {
                    viaGroup = true;
                    if (mapped >= 0) candidate = findCopy(r, static_cast<u32>(mapped));
                    groupMiss = candidate < 0;
                }
            }
        }
        if (!viaGroup) {
            candidate = findKey(r.key);
            if (candidate < 0 && (r.kind == kGxDraw || r.kind == kGxPositionArray)) candidate = findSequence(r.seqHash);
        }
        if (candidate < 0) {
            if (r.kind < 7) ++unpaired[r.kind];
            if (groupMiss && isPositionMatrix(r)) ++moved, ++jumped;
            continue;
        }

        lastCandidate = candidate;
        const GxDrawRecord& p = previous.draws[candidate];
        if (p.kind != r.kind || p.count != r.count || p.param != r.param || p.posFormat != r.posFormat) continue;
        const u64 size = r.kind == kGxPositionArray ? r.count
                         : r.kind == kGxDraw          ? u64{r.count} * r.param
                                                      : u64{r.count} * 4;
        const u8 *was, *now;
        if (r.kind == kGxPositionArray) {
            was = reinterpret_cast<const u8*>(p.snapshot);
            now = reinterpret_cast<const u8*>(r.snapshot);
        } else {
            was = recordData(previous, p, size);
            now = recordData(next, r, size);
        }
        if (!was || !now || std::memcmp(was, now, size) == 0) continue;   // nothing to blend

        if (isPositionMatrix(r)) {
            float a[12], b[12];
            gxLoadFloats(was, a, 12);
            gxLoadFloats(now, b, 12);
            const bool is3d = std::fabs(b[8]) >= 1e-6f || std::fabs(b[9]) >= 1e-6f;
            const InterpRotation* ra = previousRotations.of(previous, static_cast<size_t>(candidate), a, 4);
            const InterpRotation* rb = entry.rotations.of(next, i, b, 4);
            const bool jump = interpMatrix(a, b, ra, rb, 4, 0.5f, nullptr) == 2;
            moved += is3d;
            jumped += is3d && jump;
            if (jump) {
                if (debug.on && jumped <= kCutMinimum) {
                    const s32 pg = s.previous.bySource.find(r.sourceId);
                    appendf(debugLines,
                            "[interp] jump: group %016llX copy %u (B copy %u; copies %zu, %zu) xf %X: T %.1f %.1f %.1f "
                            "-> %.1f %.1f %.1f; row0 %.3f %.3f %.3f -> %.3f %.3f %.3f\n",
                            static_cast<unsigned long long>(r.sourceId), p.occurrence, r.occurrence,
                            r.sourceId ? s.previous.count(pg) : 0, r.sourceId ? s.next.count(group) : 0, r.param, a[3],
                            a[7], a[11], b[3], b[7], b[11], a[0], a[1], a[2], b[0], b[1], b[2]);
                    auto copies = [&](const Groups& g, s32 at, const char* name) {
                        if (!r.sourceId || at < 0 || g.count(at) > 8) return;
                        appendf(debugLines, "[interp]   %s copies:", name);
                        for (u32 c = g.ranges[at].begin; c < g.ranges[at].end; ++c)
                            appendf(debugLines, " %u@(%.0f %.0f %.0f)", g.copies[c].occurrence, g.copies[c].x,
                                    g.copies[c].y, g.copies[c].z);
                        debugLines += '\n';
                    };
                    copies(s.previous, pg, "A");
                    copies(s.next, group, "B");
                }
                continue;
            }
        }
        entry.pairing[i] = candidate;
        if (r.kind < 7) ++paired[r.kind];
    }
    entry.cut = moved >= kCutMinimum && jumped * 10 > moved * 4;

    if (debug.on && !debugLines.empty() &&
        (next.number == debug.frame || (debug.frame == 0 && entry.cut) || (debug.all && !entry.cut)))
        logPrintf("%s", debugLines.c_str());
    if (statsOn() && (next.number % 300 == 0 || entry.cut)) {
        std::string kinds;
        for (int k = 0; k < 7; ++k) appendf(kinds, " %s %u/%u (%u unpaired)", kInterpKindNames[k], paired[k], total[k], unpaired[k]);
        logPrintf("[interp] frame %llu:%s; 3D matrices moved %u, jumped %u%s\n",
                  static_cast<unsigned long long>(next.number), kinds.c_str(), moved, jumped, entry.cut ? " -> CUT" : "");
    }
}

}  // namespace rt
