// One game frame as the game thread hands it to the main thread.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "ctx.h"

namespace rt {

// One matrix load, draw or position-array snapshot of a frame, kept for pairing draws
// between frames.
struct GxDrawRecord {
    u8 kind;           // GxRecordKind
    u8 posFormat;      // draws and position arrays: VAT A bits 1-3
    u8 posComponents;  // 2 or 3
    u8 posFrac;        // fraction bits
    u8 noInterp;       // 1: leave as recorded
    u8 reserved[3];
    u32 offset;        // in the frame's commands: first data word, first vertex, or array address field
    u32 count;         // words, vertices or bytes snapshotted
    u32 param;         // XF address, vertex size or stride
    u32 posOffset;     // draws: bytes before the position in a vertex
    u64 snapshot;      // position arrays: host address of the snapshot
    u64 key;           // identity used for matching between frames
    u64 seqHash;       // running hash under the call-site tag
    u64 sourceId;      // identity of the vertex source, odd; 0 for none
    u32 occurrence;    // earlier draws of the frame with the same source under the same tag
    u32 reserved2;
};
static_assert(sizeof(GxDrawRecord) == 64);
static_assert(offsetof(GxDrawRecord, noInterp) == 4 && offsetof(GxDrawRecord, offset) == 8);
static_assert(offsetof(GxDrawRecord, count) == 12 && offsetof(GxDrawRecord, param) == 16);
static_assert(offsetof(GxDrawRecord, posOffset) == 20 && offsetof(GxDrawRecord, snapshot) == 24);
static_assert(offsetof(GxDrawRecord, key) == 32 && offsetof(GxDrawRecord, seqHash) == 40);
static_assert(offsetof(GxDrawRecord, sourceId) == 48 && offsetof(GxDrawRecord, occurrence) == 56);

enum GxRecordKind : u8 {
    kGxPositionMatrixLoad = 0,
    kGxNormalMatrixLoad = 1,
    kGxTextureMatrixLoad = 2,
    kGxLightLoad = 3,
    kGxProjectionLoad = 4,
    kGxDraw = 5,
    kGxPositionArray = 6,
};

// A host block of a frame: vertex-array snapshots its commands point into.
struct GxBlock {
    std::unique_ptr<u8[]> bytes;
    std::size_t size = 0;
};

struct GxFrame {
    std::vector<u8> preamble;   // replays the mirrored GX state, so the frame draws on its own
    std::vector<u8> commands;   // the frame's command bytes, kit extension commands included
    std::vector<GxDrawRecord> draws;
    std::vector<GxBlock> blocks;   // vertex-array snapshots the commands point into
    u64 number = 0;
    double submitTime = 0;
    double viTime = 0;
};

using GxFramePtr = std::shared_ptr<GxFrame>;

}  // namespace rt
