/*
 * Builds a flat memory image from an executable file and serves single bytes of it by PC address.
 * The file is read whole, its headers are checked, and each section's raw data is copied to its
 * virtual address in a zeroed buffer. The host's image is replaced only after all of that
 * succeeded.
 */
#include "modhost/bridge/pc_image.h"

#include <algorithm>
#include <cstring>

#include "modhost/bridge/files.h"
#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u64 kSectionHeaderSize = 40;

// Little-endian reads that say whether the bytes lie inside the file, offsets in 64 bits.
struct FileView {
    std::span<const u8> bytes;
    // Subtracting instead of adding at + n keeps the test from overflowing; the first half ensures
    // the difference is not negative.
    bool has(u64 at, u64 n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    // The reads do no bounds check themselves, so has() or a size test must come first.
    u32 le16(u64 at) const { return bytes[at] | bytes[at + 1] << 8; }
    u32 le32(u64 at) const { return le16(at) | le16(at + 2) << 16; }
};

}  // namespace

std::optional<std::vector<u8>> readPcImage(std::span<const u8> file) {
    const FileView f{file};
    // The minimum size also covers the read at 0x3C below.
    if (file.size() < 1024 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
    const u64 h = f.le32(0x3C);
    // 0x54 bytes reach just past the last header field used, the four bytes at h + 0x50.
    if (!f.has(h, 0x54) || f.le32(h) != 0x00004550 || f.le32(h + 0x34) != kPcImageBase) return std::nullopt;
    const u32 size = std::min(f.le32(h + 0x50), kPcImageMaxSize);
    std::vector<u8> image(size, 0);
    const u32 sections = f.le16(h + 6);
    // The section table follows the optional header, whose length is itself a header field.
    const u64 table = h + 0x18 + f.le16(h + 0x14);
    // A header past the file's end ends the table; the sections before it are kept.
    for (u64 j = 0; j < sections && f.has(table + j * kSectionHeaderSize, kSectionHeaderSize); ++j) {
        const u64 at = table + j * kSectionHeaderSize;
        const u32 va = f.le32(at + 12), rawSize = f.le32(at + 16), rawAt = f.le32(at + 20);
        if (va >= size) continue;
        // Trims a section to the image: with size 0x3000, va 0x2000 and rawSize 0x1800, only
        // 0x1000 bytes are copied. The test above keeps size - va from wrapping.
        const u32 length = std::min(size - va, rawSize);
        if (!f.has(rawAt, length)) continue;   // raw data past the file's end: skipped whole
        std::memcpy(image.data() + va, file.data() + rawAt, length);
    }
    return image;
}

bool loadPcImage(Host& host, const std::filesystem::path& path) {
    const auto file = readWholeFile(path, kPcImageMaxFile);
    if (!file) return false;
    auto image = readPcImage({reinterpret_cast<const u8*>(file->data()), file->size()});
    if (!image) return false;
    host.pcImage = std::move(*image);
    rt::logPrintf("[modhost] PC executable image loaded from %s\n", pathText(path).c_str());
    return true;
}

s32 Host::pcImageByte(u32 pc) const {
    // An address below the base wraps to a huge offset, so the single comparison rejects both
    // sides; -1 keeps "no byte" apart from a zero byte.
    const u32 off = pc - kPcImageBase;
    return off < pcImage.size() ? pcImage[off] : -1;
}

}  // namespace mh
