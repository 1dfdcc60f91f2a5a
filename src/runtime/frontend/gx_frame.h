// One game frame as the game thread hands it to the main thread.
#pragma once
#include <memory>
#include <vector>

#include "ctx.h"

namespace rt {

// One matrix load, draw or position-array snapshot of a frame, kept for pairing draws
// between frames.
struct GxDrawRecord {
    u8 kind;
    u8 positionFormat;
    u8 componentCount;
    u8 fractionBits;
    u8 noInterp;
    u8 reserved[3];
    u32 offset;        // in the frame's command bytes
    u32 count;
    u32 sizeOrStride;  // XF address, vertex size or stride by kind
    u32 positionOffset;
    u64 snapshot;      // host address of a position-array snapshot
    u64 identity;
    u64 sequenceHash;
    u64 source;
    u32 occurrence;
    u32 reserved2;
};
static_assert(sizeof(GxDrawRecord) == 64);

struct GxFrame {
    std::vector<u8> preamble;   // replays the mirrored GX state, so the frame draws on its own
    std::vector<u8> commands;   // the frame's command bytes, kit extension commands included
    std::vector<GxDrawRecord> draws;
    std::vector<std::unique_ptr<u8[]>> blocks;   // vertex-array snapshots the commands point into
    u64 number = 0;
    double submitTime = 0;
    double viTime = 0;
};

using GxFramePtr = std::shared_ptr<GxFrame>;

}  // namespace rt
