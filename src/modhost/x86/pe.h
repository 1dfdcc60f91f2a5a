// The headers of a 32-bit x86 PE file, read from its bytes with every offset checked in 64 bits
// against the file and every table against SizeOfImage. No reading of files, no log.
#pragma once
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "modhost/x86/types.h"

namespace mh {

// The most SizeOfImage a DLL may have: its pages are mapped at once.
inline constexpr u32 kMostImageSize = 256u << 20;

struct PeSection {
    u32 rva = 0, virtualSize = 0, rawAt = 0, rawSize = 0, flags = 0;
    // The bytes copied from the file: VirtualSize when smaller than the raw data and not 0.
    u32 copySize() const { return virtualSize && virtualSize < rawSize ? virtualSize : rawSize; }
    bool executable() const { return flags & 0x20000020; }   // code, or may execute
};

struct PeRange {
    u32 rva = 0, size = 0;
};

struct PeImage {
    u32 imageBase = 0, imageSize = 0, headersSize = 0, entryRva = 0;
    std::vector<PeSection> sections;
    PeRange exports, imports, relocations, tls;
};

// The image, or why the file is none: "not a Windows DLL", "not a 32-bit x86 DLL" or
// "damaged DLL (what is wrong)".
std::variant<PeImage, std::string> readPe(std::span<const u8> file);

}  // namespace mh
