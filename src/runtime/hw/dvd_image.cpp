/*
 * Reads the big-endian table words of a disc header and places the file table as high in main
 * memory as its larger size allows.
 */
#include "runtime/hw/dvd_image.h"

#include <algorithm>

namespace rt {

namespace {

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

}  // namespace

std::string placeFst(const u8 (&header)[kFstHeaderSize], FstPlacement& out) {
    const u32 size = be32(header + 4);
    const u64 span = std::max(size, be32(header + 8));
    if (span > kMemTop - kFstLowest)
        return "its file table (" + std::to_string(span) + " bytes) does not fit below the top of main memory";
    out.offset = be32(header);
    out.size = size;
    // Rounds down, so the table still fits: a span of 0x1234 gives 0x817FEDC0. The largest span
    // accepted lands exactly on kFstLowest, which is already aligned.
    out.address = static_cast<u32>((kMemTop - span) & ~u64(31));
    return {};
}

}  // namespace rt
