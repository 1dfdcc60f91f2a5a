/*
 * Turns XF loads, draws and position-array snapshots into records with keys for pairing them
 * between frames. A load is recorded first, keyed by its tag and call order, and waits as pending.
 * gxSourceIdentity then settles the identity of the coming draw, rekeys those loads with it and
 * moves them to s_drawLoads. The array and draw records take that identity from the statics here,
 * so it has to run before them, and gxMarkScreenSpace after them.
 */
#include "runtime/gx/records.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "runtime/gx/state.h"

namespace rt {

namespace {

constexpr u64 kFnvPrime = 0x100000001B3ull;

// The kind of a load by the XF address of its first word; -1 for none.
int loadKind(u32 address) {
    // Only the first address counts: a load at 0x70 that runs past 0x78 is still a position matrix
    // load.
    if (address < 0x78) return kGxPositionMatrixLoad;
    if (address < 0x100) return kGxTextureMatrixLoad;
    if (address >= 0x400 && address < 0x460) return kGxNormalMatrixLoad;
    if (address >= 0x500 && address < 0x600) return kGxTextureMatrixLoad;
    if (address >= 0x600 && address < 0x680) return kGxLightLoad;
    if (address >= 0x1020 && address <= 0x1026) return kGxProjectionLoad;
    return -1;
}

// Game thread only. Indices into the translator's records.
std::vector<u32> s_pendingLoads;   // loads made since the last draw
std::vector<u32> s_drawLoads;      // the loads that preceded the current draw
size_t s_sinceIdentity = 0;        // first record made after the current draw's identity
// The current draw's identity.
u64 s_occurrenceId = 0;
u64 s_sourceId = 0;
u32 s_occurrence = 0;

// A vatA of 0x77 gives 3 components, format 3 and 7 fraction bits.
void setPosition(GxDrawRecord& r, u32 vatA) {
    r.posComponents = (vatA & 1) ? 3 : 2;
    r.posFormat = static_cast<u8>((vatA >> 1) & 7);
    r.posFrac = static_cast<u8>((vatA >> 4) & 0x1F);
}

// The reference lasts only until the next record is added, which may move the vector.
GxDrawRecord& newRecord(u8 kind, size_t offset, u32 count, u32 param) {
    GxDrawRecord& r = g_gxState.draws.emplace_back();
    std::memset(&r, 0, sizeof r);
    r.kind = kind;
    r.offset = static_cast<u32>(offset);
    r.count = count;
    r.param = param;
    return r;
}

}  // namespace

bool gxRecordsOn() {
    static const bool on = platform::getEnv("ZPR_NO_RECORD") == nullptr;
    return on;
}

u64 gxViewHash() {
    GxState& s = g_gxState;
    if (!s.viewStale) return s.viewHash;
    s.viewStale = false;
    const u32 values[9] = {s.xf[0x101A], s.xf[0x101B], s.xf[0x101C], s.xf[0x101D], s.xf[0x101E],
                           s.xf[0x101F], s.bp[0x20],   s.bp[0x21],   s.bp[0x59]};
    u64 h = values[0] * kFnvPrime;
    for (int i = 1; i < 8; ++i) h = (h ^ values[i]) * kFnvPrime;
    return s.viewHash = h ^ values[8];
}

u64 gxTagHash(const GxCallTag& tag) {
    const u64 view = gxViewHash();
    if (tag.hashed && tag.hashView == view) return tag.hash;
    tag.hashed = true;
    tag.hashView = view;
    return tag.hash = gxMix((u64{tag.occurrence} << 40) ^ view ^ gxMix(u64{tag.r3} << 32 | tag.target));
}

u64 gxRecordHash(GxRecordClass k, u64 shape) {
    GxCallTag& tag = gxActiveCallTag();
    u32 c = tag.counters[k]++;
    // The class sits above the 32-bit counter and the shape starts at bit 36, so the three do not
    // overlap. The counter moves on each call, so equal shapes under one tag still differ by their
    // order.
    return gxMix(gxTagHash(tag) ^ (shape << 36) ^ (u64{k} << 32 | c));
}

void gxMirrorXfWords(u32 address, u32 count, size_t offset) {
    GxState& s = g_gxState;
    const u8* words = s.out.data() + offset;
    if (address < 0x1020 && address + count > 0x101A) s.viewStale = true;
    // A load of 16 words at 0x1050 mirrors 8; one that starts past the mirror gives 0 instead of a
    // wrapped difference.
    const u32 mirrored = address < kXfMirrorWords ? std::min(count, kXfMirrorWords - address) : 0;
    for (u32 i = 0; i < mirrored; ++i) {
        s.xf[address + i] = gxBe32(words + 4 * i);
        s.xfWritten[address + i] = true;
    }
    int kind = loadKind(address);
    if (kind < 0 || !gxRecordsOn()) return;
    GxDrawRecord& r = newRecord(static_cast<u8>(kind), offset, count, address);
    r.key = r.seqHash = gxRecordHash(kGxLoads, u64{address} << 8 | count);
    s_pendingLoads.push_back(static_cast<u32>(s.draws.size() - 1));
}

void gxSourceIdentity(const u8* v, unsigned fmt, const aurora::gx::VertexLayout& l) {
    const GxState& s = g_gxState;
    u64 value;
    bool indexed = false;
    // The three kinds of source cannot share a value: a list's is odd, an indexed one's is even,
    // and a direct one's has bit 62 set, which the others do not reach. A list at 0x1000 gives
    // 0x2001.
    if (s.displayList) {
        value = u64{s.displayList & kHostMemMask} * 2 + 1;
    } else if (l.positionType >= aurora::gx::kAttrIndex8) {
        indexed = true;
        const u8* p = v + l.matrixIndices;
        u64 index = l.positionType == aurora::gx::kAttrIndex8 ? p[0] : gxBe16(p);
        value = index * 2 | u64{s.cp[0xA0] & kHostMemMask} << 25;
    } else {
        value = (s.format.vcdLo & 0x1FFFF) | u64{fmt} << 20 | 0x4000000000000000ull;
    }

    s_occurrenceId = s_sourceId = 0;
    s_occurrence = 0;
    // Index 0 with array base 0 gives no identity; the loads, array and draw then keep their
    // sequence hashes as keys.
    if (!(indexed && value == 0)) {
        GxCallTag& tag = gxActiveCallTag();
        s_occurrence = tag.sources[value]++;
        u64 tagHash = gxTagHash(tag);
        s_occurrenceId = gxMix(tagHash ^ gxMix(value ^ (u64{s_occurrence} << 56)));
        // The occurrence is left out here, so repeated draws of one source under a tag share this
        // value; the set low bit keeps it apart from 0, which means none.
        s_sourceId = gxMix(tagHash ^ gxMix(value)) | 1;
    }

    // A load is overwritten when a later pending load covers its whole range.
    std::vector<GxDrawRecord>& draws = g_gxState.draws;
    for (size_t i = 0; i < s_pendingLoads.size(); ++i) {
        GxDrawRecord& r = draws[s_pendingLoads[i]];
        bool overwritten = false;
        for (size_t j = i + 1; j < s_pendingLoads.size() && !overwritten; ++j) {
            const GxDrawRecord& later = draws[s_pendingLoads[j]];
            // A load of words 12 to 23 is overwritten by a later one of words 0 to 47, but not by
            // two that cover half of it each.
            overwritten = later.param <= r.param && later.param + later.count >= r.param + r.count;
        }
        if (overwritten) {
            r.noInterp = 1;
        } else if (s_occurrenceId) {
            r.key = gxMix(s_occurrenceId ^ (u64{r.param} * 256 | r.count));
            r.sourceId = s_sourceId;
            r.occurrence = s_occurrence;
        }
    }
    s_drawLoads.swap(s_pendingLoads);
    s_pendingLoads.clear();
    s_sinceIdentity = draws.size();
}

void gxMarkScreenSpace() {
    std::vector<GxDrawRecord>& draws = g_gxState.draws;
    for (u32 i : s_drawLoads) draws[i].noInterp = 1;
    for (size_t i = s_sinceIdentity; i < draws.size(); ++i) draws[i].noInterp = 1;
}

void gxDrawRecord(size_t offset, u32 count, unsigned fmt, const aurora::gx::VertexLayout& l) {
    GxDrawRecord& r = newRecord(kGxDraw, offset, count, l.size);
    r.posOffset = l.matrixIndices;
    setPosition(r, g_gxState.format.vatA[fmt]);
    r.seqHash = gxRecordHash(kGxDraws, l.size | u64{count} << 8);
    // The constant differs from the one in gxArrayRecord, so a draw and its position array get
    // different keys from one occurrence.
    r.key = s_occurrenceId ? gxMix(s_occurrenceId ^ 0x7E47) : r.seqHash;
    r.sourceId = s_sourceId;
    r.occurrence = s_occurrence;
}

void gxArrayRecord(size_t offset, u32 size, u32 stride, u64 snapshot, u32 vatA) {
    GxDrawRecord& r = newRecord(kGxPositionArray, offset, size, stride);
    r.snapshot = snapshot;
    setPosition(r, vatA);
    // The snapshot's size stays out of the shape, so copying more of the array does not change
    // this hash.
    r.seqHash = gxRecordHash(kGxArrays, r.posFormat | u64{stride} << 8);
    r.key = s_occurrenceId ? gxMix(s_occurrenceId ^ 0xA77A7) : r.seqHash;
    r.sourceId = s_sourceId;
    r.occurrence = s_occurrence;
}

void gxRecordsFrameReset() {
    // Both lists hold indices into this frame's records and would reach into the next frame's if
    // they were kept.
    s_pendingLoads.clear();
    s_drawLoads.clear();
    s_sinceIdentity = 0;
    s_occurrenceId = s_sourceId = 0;
    s_occurrence = 0;
}

}  // namespace rt
