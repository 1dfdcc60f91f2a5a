// The game's main program in DOL format: reading it from a file or a disc image and loading
// it into guest memory.
#pragma once
#include <string>
#include <vector>

#include "ctx.h"

namespace rt {

inline constexpr u32 kDolHeaderSize = 256;
inline constexpr u32 kDolSections = 18;   // 7 text, then 11 data

// Every section of a DOL lies in main memory or the locked cache: a larger file is no DOL.
inline constexpr u64 kMaxDolSize = kMem1Size;

// Reads the whole file; false when it cannot be read, is not a regular file or is larger
// than a DOL can be.
bool readFile(const std::string& path, std::vector<u8>& out);
// The main program out of a raw disc image; false when it cannot be read whole or is larger
// than a DOL can be.
bool readDolFromDisc(const std::string& image, std::vector<u8>& out);
// Zeroes the BSS range and copies the sections into guest memory; false when the DOL is
// refused (short header, a section past the file's end or outside main memory or the
// locked cache, a BSS range outside them).
bool loadDol(const std::vector<u8>& dol, u32& entry);

}  // namespace rt
