// main.dol: a 256-byte header of 7 text and 11 data slots, then the section data.
#include "recompiler/image/bytes.h"

namespace zprrc {

namespace {

constexpr int kSlots = 18;       // 7 text slots, then 11 data slots
constexpr int kTextSlots = 7;
constexpr u32 kOffsets = 0x00, kAddrs = 0x48, kSizes = 0x90, kEntry = 0xE0;
constexpr u32 kMainMemory = 0x01800000, kMirrorMask = 0x01FFFFFF;   // 24 MiB, seen every 32 MiB
constexpr u32 kLockedCache = 0xE0000000, kLockedCacheSize = 0x4000;

// Where the console (and the runtime) can load a section: main memory through any of its
// mirrors, or the locked cache. No such range wraps past 0xFFFFFFFF.
bool inConsoleMemory(u32 addr, u32 size) {
    if ((addr & 0xF0000000) == kLockedCache) return (addr & (kLockedCacheSize - 1)) + u64(size) <= kLockedCacheSize;
    return (addr & kMirrorMask) + u64(size) <= kMainMemory;
}

}  // namespace

bool loadDol(const std::vector<u8>& bytes, Module& out, std::string& error) {
    if (bytes.size() < 256) {
        error = "main.dol is too small";
        return false;
    }
    if (bytes.size() > kMaxProgramFileSize) {
        error = "main.dol is larger than the console's main memory";
        return false;
    }
    out.id = 0;
    out.name = "main.dol";
    out.bytes = bytes;
    out.sections.clear();
    out.relocs.clear();
    out.prolog = out.epilog = out.unresolved = 0;
    for (int i = 0; i < kSlots; ++i) {
        u32 offset = be32At(bytes, kOffsets + 4 * i);
        u32 addr = be32At(bytes, kAddrs + 4 * i);
        u32 size = be32At(bytes, kSizes + 4 * i);
        if (size == 0) continue;
        if (u64(offset) + size > bytes.size()) {
            error = "main.dol section runs past the end of the file";
            return false;
        }
        if (!inConsoleMemory(addr, size)) {
            error = "main.dol section lies outside the console's memory";
            return false;
        }
        out.sections.push_back(Section{addr, size, offset, i < kTextSlots});
    }
    out.entry = be32At(bytes, kEntry);
    return true;
}

}  // namespace zprrc
