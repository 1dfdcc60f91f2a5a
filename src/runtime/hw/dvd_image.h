// Where a disc image's file table goes in guest memory, read from its disc header.
#pragma once
#include <string>

#include "ctx.h"

namespace rt {

// The three header words at 0x424: file-table offset, size and maximum size.
inline constexpr u32 kFstHeaderOffset = 0x424;
inline constexpr u32 kFstHeaderSize = 12;
inline constexpr u32 kFstEntrySize = 12;
// The table sits at the top of main memory and must stay above the low-memory system area.
inline constexpr u32 kMemTop = 0x81800000;
inline constexpr u32 kFstLowest = 0x80003100;

struct FstPlacement {
    u64 offset = 0;    // in the image
    u32 size = 0;      // bytes to read
    u32 address = 0;   // guest address: the top of main memory less the larger size, 32-byte aligned
};

// The placement from the header words, or an error text when the table cannot fit.
std::string placeFst(const u8 (&header)[kFstHeaderSize], FstPlacement& out);

}  // namespace rt
