// REL modules: header, section table, import table and the relocation list of each import.
#include "recompiler/image/bytes.h"

namespace zprrc {

namespace {

constexpr u32 kHeaderSize = 64;
constexpr u8 kRelNop = 201, kRelSection = 202, kRelEnd = 203;

bool fail(std::string& error, const std::string& name, const char* text) {
    error = name + text;
    return false;
}

// (section << 24) + offset, or 0 when the header names no section.
u32 headerFunction(const std::vector<u8>& b, u32 sectionAt, u32 offsetAt) {
    // Section 1 with offset 0x20 gives 0x01000020, the same form as the addresses loadRel gives
    // its sections. The offset word is not read when the section byte is 0.
    u8 section = b[sectionAt];
    return section ? (u32(section) << 24) + be32At(b, offsetAt) : 0;
}

constexpr u32 kSectionSpan = 1u << 24;  // offsets within a section are 24 bits

// `budget` counts down the entries all lists may still hold: lists that overlap or repeat
// would otherwise multiply the relocations of a small file.
bool readRelocList(const std::vector<u8>& b, const std::string& name, u32 importId, u32 at, Module& out,
                   u64& budget, std::string& error) {
    if (importId > kMaxRelId) return fail(error, name, ": relocations against a module id above 255");
    u32 section = 0, offset = 0;
    for (u64 p = at;; p += 8) {
        if (p + 8 > b.size()) return fail(error, name, ": relocation list runs past the end of the file");
        if (budget-- == 0) return fail(error, name, ": relocation lists overlap");
        u32 delta = be16At(b, p);
        u8 type = b[p + 2];
        u8 entrySection = b[p + 3];
        u32 addend = be32At(b, p + 4);
        if (type == kRelSection) {
            section = entrySection;
            offset = 0;
            continue;
        }
        if (type == kRelEnd) return true;
        // Skipped entries still move the offset, so a nop can bridge a gap too wide for one 16-bit
        // delta; the addition therefore comes before the skip.
        offset += delta;
        // Keeps the offset from carrying into the section byte of the key below.
        if (offset >= kSectionSpan) return fail(error, name, ": relocation offset beyond its section");
        if (type == 0 || type == kRelNop) continue;
        if (importId != 0 && entrySection >= kMaxRelSections)
            return fail(error, name, ": relocation against a section above 31");
        // A 16-bit relocation may point at a halfword inside an instruction, so its key is rounded
        // down to the whole word: offset 0x102 in section 1 is filed under 0x01000100.
        u32 key = (section << 24) + (is16BitReloc(type) ? offset & ~3u : offset);
        // For an import of main.dol the entry's section byte is ignored and the addend is the
        // whole address.
        u32 target = (importId != 0 ? u32(entrySection) << 24 : 0) + addend;
        out.relocs[key].push_back(Reloc{type, importId, target});
    }
}

}  // namespace

bool loadRel(const std::vector<u8>& b, const std::string& name, Module& out, std::string& error) {
    if (b.size() < kHeaderSize) return fail(error, name, ": too small for a REL");
    if (b.size() > kMaxProgramFileSize) return fail(error, name, ": larger than the console's main memory");
    out.id = be32At(b, 0x00);
    out.name = name;
    out.bytes = b;
    out.sections.clear();
    out.relocs.clear();
    out.entry = 0;
    u32 count = be32At(b, 0x0C), tableAt = be32At(b, 0x10);
    u32 importAt = be32At(b, 0x28), importSize = be32At(b, 0x2C);
    if (u64(tableAt) + u64(count) * 8 > b.size() || u64(importAt) + importSize > b.size())
        return fail(error, name, ": header points outside the file");

    out.sections.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        u32 offsetWord = be32At(b, u64(tableAt) + 8 * u64(i));
        u32 size = be32At(b, u64(tableAt) + 8 * u64(i) + 4);
        // Bit 0 of the word marks an executable section, the rest is the file offset: 0x1001 means
        // code at 0x1000. With offset 0 there is no data to read, so the size is not held against
        // the file.
        u32 fileOffset = offsetWord & ~1u;
        if (fileOffset != 0 && u64(fileOffset) + size > b.size())
            return fail(error, name, ": section runs past the end of the file");
        // Sections start 1 << 24 apart, so a smaller size keeps their address ranges from running
        // into each other.
        if (size >= kSectionSpan) return fail(error, name, ": section of 16 MiB or more");
        // Empty slots are kept too, so that an index in the vector stays the section number that
        // relocations use.
        out.sections.push_back(Section{i << 24, size, fileOffset, (offsetWord & 1) != 0});
    }
    out.prolog = headerFunction(b, 0x30, 0x34);
    out.epilog = headerFunction(b, 0x31, 0x38);
    out.unresolved = headerFunction(b, 0x32, 0x3C);

    // As many 8-byte entries as the file can hold without sharing, counted down across all
    // imports. A 4096-byte file allows 512, section changes and end marks included.
    u64 budget = b.size() / 8;
    for (u32 i = 0; i < importSize / 8; ++i) {
        u64 entry = u64(importAt) + 8 * u64(i);
        if (!readRelocList(b, name, be32At(b, entry), be32At(b, entry + 4), out, budget, error)) return false;
    }
    return true;
}

}  // namespace zprrc
