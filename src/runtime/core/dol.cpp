/*
 * Reads a DOL image from a plain file or out of a disc image, then places its sections in guest
 * memory. Both readers yield the same byte vector, starting at the DOL header, and loadDol takes
 * its big-endian header fields from there. Sizes and offsets come from the input, so they are
 * summed in 64 bits and checked before they are used.
 */
#include "runtime/core/dol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace rt {

namespace {

// Offsets, addresses and sizes are parallel tables of 18 words, so each spans 0x48 bytes and
// section i sits at table + 4 * i.
constexpr u32 kOffsets = 0x00, kAddresses = 0x48, kSizes = 0x90, kBssAddr = 0xD8, kBssSize = 0xDC, kEntry = 0xE0;
constexpr u32 kDiscDolOffset = 0x420;   // disc header word: file offset of the main program
constexpr u32 kLockedCacheSize = 0x4000;

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

struct File {
    std::FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};

bool readAt(std::FILE* f, u64 offset, u8* out, u64 size) {
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, f) == size;
}

// Host offset of a guest range loaded from a DOL, or false when it leaves main memory or
// the locked cache.
bool placeInGuest(u32 addr, u32 size, u32& hostOffset) {
    if ((addr >> 28) == 0xE) {
        hostOffset = kLockedCache | (addr & 0x3FFF);
        return (addr & 0x3FFF) + u64(size) <= kLockedCacheSize;
    }
    // The mask folds cached and uncached addresses together: 0x80003100 and 0xC0003100 both give
    // 0x3100.
    hostOffset = addr & 0x01FFFFFF;
    return hostOffset + u64(size) <= kMem1Size;
}

}  // namespace

bool readFile(const std::string& path, std::vector<u8>& out) {
    // A folder, a device or a pipe may never end; what is larger cannot be a DOL.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDolSize) return false;
    File file{std::fopen(path.c_str(), "rb")};
    if (!file.f) return false;
    out.assign(size, 0);
    // The extra fgetc must hit the end, so a file that grew after its size was taken is refused.
    return std::fread(out.data(), 1, size, file.f) == size && std::fgetc(file.f) == EOF;
}

bool readDolFromDisc(const std::string& image, std::vector<u8>& out) {
    File file{std::fopen(image.c_str(), "rb")};
    if (!file.f || std::fseek(file.f, 0, SEEK_END) != 0) return false;
    long imageSize = std::ftell(file.f);
    if (imageSize < 0) return false;
    u8 word[4];
    if (!readAt(file.f, kDiscDolOffset, word, 4)) return false;
    u64 offset = be32(word);
    u8 header[kDolHeaderSize];
    if (!readAt(file.f, offset, header, sizeof header)) return false;
    // The header has no total length, so the farthest section end gives it: offset 0x100 with size
    // 0x2000 makes it at least 0x2100.
    u64 length = kDolHeaderSize;
    for (u32 i = 0; i < kDolSections; ++i)
        length = std::max(length, u64(be32(header + kOffsets + 4 * i)) + be32(header + kSizes + 4 * i));
    if (length > kMaxDolSize || offset + length > static_cast<u64>(imageSize)) return false;
    out.assign(length, 0);
    return readAt(file.f, offset, out.data(), length);
}

bool loadDol(const std::vector<u8>& dol, u32& entry) {
    if (dol.size() < kDolHeaderSize) return false;
    const u8* h = dol.data();
    auto field = [h](u32 table, u32 i) { return be32(h + table + 4 * i); };
    // Everything is checked before guest memory is touched.
    u32 bssHost, host[kDolSections];
    if (!placeInGuest(be32(h + kBssAddr), be32(h + kBssSize), bssHost)) return false;
    for (u32 i = 0; i < kDolSections; ++i) {
        u32 size = field(kSizes, i);
        // host[i] stays unset for an empty section; the copy loop skips the same ones.
        if (size == 0) continue;
        if (u64(field(kOffsets, i)) + size > dol.size() || !placeInGuest(field(kAddresses, i), size, host[i]))
            return false;
    }
    // Cleared before the copy, so a section lying inside the BSS range keeps its bytes.
    std::memset(g_mem + bssHost, 0, be32(h + kBssSize));
    for (u32 i = 0; i < kDolSections; ++i)
        if (u32 size = field(kSizes, i)) std::memcpy(g_mem + host[i], h + field(kOffsets, i), size);
    entry = be32(h + kEntry);
    return true;
}

}  // namespace rt
