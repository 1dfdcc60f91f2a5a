/*
 * Turns the bytes of a DLL into a PeImage, or into a message saying why it cannot. Signatures and
 * machine type come first, then the image-wide sizes, the section table and the directories, since
 * the later range checks compare against the SizeOfImage accepted before them. The first failure
 * ends the parse, so no partly filled image is returned.
 */
#include "modhost/x86/pe.h"

#include <algorithm>

namespace mh {

namespace {

// No bounds check here: callers must have established that the bytes exist.
u32 le16(std::span<const u8> f, u64 at) { return f[at] | f[at + 1] << 8; }
u32 le32(std::span<const u8> f, u64 at) { return le16(f, at) | le16(f, at + 2) << 16; }

std::string damaged(const std::string& what) { return "damaged DLL (" + what + ")"; }

// The 64-bit sum cannot wrap: rva 0xFFFFFFFF with size 1 gives 0x100000000 and fails. Ending
// exactly at imageSize passes.
bool inside(u64 rva, u64 size, u32 imageSize) { return rva + size <= imageSize; }

}  // namespace

std::variant<PeImage, std::string> readPe(std::span<const u8> file) {
    if (file.size() < 512 || file[0] != 'M' || file[1] != 'Z') return std::string("not a Windows DLL");
    const u64 pe = le32(file, 0x3C);
    // These 248 bytes cover every fixed-offset header read below.
    if (pe + 248 > file.size() || le32(file, pe) != 0x00004550 || le16(file, pe + 4) != 0x14C ||
        le16(file, pe + 24) != 0x10B)
        return std::string("not a 32-bit x86 DLL");

    PeImage image;
    image.imageBase = le32(file, pe + 52);
    image.imageSize = le32(file, pe + 80);
    image.headersSize = le32(file, pe + 84);
    image.entryRva = le32(file, pe + 40);
    if (image.imageSize > kMostImageSize) return damaged("SizeOfImage " + std::to_string(image.imageSize) + " is over 256 MiB");
    if (image.headersSize > image.imageSize) return damaged("its headers are larger than the image");
    // Entry 0 is accepted as having no entry point.
    if (image.entryRva >= image.imageSize && image.entryRva) return damaged("the entry point lies outside the image");

    const u32 count = le16(file, pe + 6), optionalSize = le16(file, pe + 20);
    const u64 table = pe + 24 + optionalSize;
    if (table + 40 * u64{count} > file.size()) return damaged("the section table runs past the end of the file");
    for (u32 k = 0; k < count; ++k) {
        const u64 at = table + 40 * u64{k};
        const PeSection s{le32(file, at + 12), le32(file, at + 8), le32(file, at + 20), le32(file, at + 16), le32(file, at + 36)};
        // The maximum matters when virtualSize is 0: copySize() is then rawSize, so a raw size of
        // 0x200 still needs 0x200 bytes of image.
        if (!inside(s.rva, std::max(s.virtualSize, s.copySize()), image.imageSize))
            return damaged("section " + std::to_string(k + 1) + " lies outside the image");
        image.sections.push_back(s);
    }

    // Only the directories the header says it has; each lies inside the image.
    const u32 directories = le32(file, pe + 116);
    const struct {
        u32 index;
        PeRange PeImage::*range;
        const char* name;
    } kTables[] = {{0, &PeImage::exports, "export"}, {1, &PeImage::imports, "import"},
                   {5, &PeImage::relocations, "relocation"}, {9, &PeImage::tls, "TLS"}};
    for (const auto& t : kTables) {
        // A huge directory count is harmless: index 9, the highest, ends at pe + 200.
        if (t.index >= directories) continue;
        const PeRange r{le32(file, pe + 120 + 8 * t.index), le32(file, pe + 124 + 8 * t.index)};
        if (r.rva && !inside(r.rva, r.size, image.imageSize))
            return damaged(std::string("the ") + t.name + " table runs off the image");
        image.*t.range = r;
    }
    return image;
}

}  // namespace mh
