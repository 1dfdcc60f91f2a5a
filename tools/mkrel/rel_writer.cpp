/*
 * Builds a REL image in one byte vector from a parsed object. collectRelocations resolves and
 * sorts the relocations by target module first, so errors arise before the output is touched.
 * objectToRel then lays out header, section table, section contents, import table and relocation
 * lists in that order, filling header fields as later positions become known.
 */
#include "mkrel/rel_writer.h"

#include <algorithm>
#include <map>

namespace fixture {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kHeaderSize = 0x4C;  // version 3
constexpr u32 kSectionAlign = 32;  // in the file, and what the loader must give every section
constexpr u32 kEtRel = 1;
constexpr std::uint16_t kShnUndef = 0, kShnAbs = 0xFFF1, kShnCommon = 0xFFF2;
// Commands of the relocation stream, which share the type byte with real relocation types: bridge
// a long gap, switch section, end the list.
constexpr u8 kRelNop = 201, kRelSection = 202, kRelEnd = 203;

bool supportedType(u32 type) {
    switch (type) {
    case 1: case 3: case 4: case 5: case 6: case 10: case 11: return true;
    default: return false;
    }
}

// section and offset say where to patch, targetSection and addend what to patch in. Ordering
// compares the place alone.
struct RelocEntry {
    u32 section, offset;
    u8 type;
    u8 targetSection;
    u32 addend;
    bool operator<(const RelocEntry& o) const { return section != o.section ? section < o.section : offset < o.offset; }
};

// Grows the vector when the field lies past its end, and never shrinks it.
void put(std::vector<u8>& b, std::size_t at, u32 v) {
    if (b.size() < at + 4) b.resize(at + 4);
    putBe32(&b[at], v);
}

// Pads with zero bytes up to the next multiple: size 0x4D with align 32 becomes 0x60.
void alignTo(std::vector<u8>& b, u32 align) {
    if (align > 1) b.resize((b.size() + align - 1) / align * align);
}

const ElfSymbol* findDolSymbol(const Elf32& dol, const std::string& name) {
    for (const ElfSymbol& s : dol.symbols)
        if (s.name == name && s.shndx != kShnUndef && s.type != kSttSection) return &s;
    return nullptr;
}

std::string hexText(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Relocations of the object by target module: the object itself or main.dol (0).
bool collectRelocations(const Elf32& obj, u32 id, const Elf32* dol, std::map<u32, std::vector<RelocEntry>>& out,
                        std::string& error) {
    for (const ElfRelaSection& rs : obj.relocations) {
        // Sections that aren't loaded, such as debug data, have no place in the running module, so
        // their relocations are dropped.
        if (rs.target >= obj.sections.size() || !(obj.sections[rs.target].flags & kShfAlloc)) continue;
        const ElfSection& target = obj.sections[rs.target];
        for (const ElfRela& r : rs.relas) {
            if (r.type == 0) continue;
            std::string where = target.name + "+" + hexText(r.offset);
            if (r.symbol >= obj.symbols.size()) {
                error = "relocation at " + where + " names no symbol";
                return false;
            }
            const ElfSymbol& sym = obj.symbols[r.symbol];
            if (!supportedType(r.type)) {
                error = "relocation type " + std::to_string(r.type) + " at " + where + " (symbol " + sym.name +
                        ") cannot be written to a REL; only types 1, 3, 4, 5, 6, 10 and 11 can";
                return false;
            }
            RelocEntry e{rs.target, r.offset, u8(r.type), 0, 0};
            if (sym.shndx == kShnUndef) {
                const ElfSymbol* d = dol ? findDolSymbol(*dol, sym.name) : nullptr;
                if (!d) {
                    error = "undefined symbol " + sym.name + " at " + where + (dol ? " is not in main.dol" : "");
                    return false;
                }
                // The symbol's value in main.dol is already an address, so the sum is final and
                // targetSection stays 0. A negative addend works through unsigned wraparound.
                e.addend = d->value + u32(r.addend);
                out[0].push_back(e);
            } else if (sym.shndx == kShnAbs) {
                // An absolute value needs no section base either, so it joins main.dol's list even
                // when no main.dol ELF was given.
                e.addend = sym.value + u32(r.addend);
                out[0].push_back(e);
            } else if (sym.shndx == kShnCommon || sym.shndx >= obj.sections.size()) {
                error = "symbol " + sym.name + " has no section (compile with -fno-common)";
                return false;
            } else {
                // Fits a byte because objectToRel has already limited the object to 255 sections.
                // A symbol at 0x40 in section 4 with addend 8 is stored as section 4, addend 0x48.
                e.targetSection = u8(sym.shndx);
                e.addend = sym.value + u32(r.addend);
                out[id].push_back(e);
            }
        }
    }
    // writeList needs rising offsets within a section, or its unsigned differences would wrap. The
    // stable sort keeps relocations at the same place in their object order.
    for (auto& [module, list] : out) std::stable_sort(list.begin(), list.end());
    return true;
}

// Each entry takes 8 bytes: a 16-bit distance from the previous place, type, target section and
// 32-bit addend.
void writeList(std::vector<u8>& b, const std::vector<RelocEntry>& list) {
    auto entry = [&](u32 delta, u8 type, u8 section, u32 addend) {
        std::size_t at = b.size();
        b.resize(at + 8);
        putBe16(&b[at], std::uint16_t(delta));
        b[at + 2] = type;
        b[at + 3] = section;
        putBe32(&b[at + 4], addend);
    };
    // No section has the number ~0u, so the first relocation always writes a section command,
    // which also restarts offsets at 0.
    u32 section = ~0u, offset = 0;
    for (const RelocEntry& r : list) {
        if (r.section != section) {
            entry(0, kRelSection, u8(r.section), 0);
            section = r.section;
            offset = 0;
        }
        u32 delta = r.offset - offset;
        // A gap of 0x12345 becomes a filler entry of 0xFFFF followed by the real entry with
        // 0x2346.
        for (; delta > 0xFFFF; delta -= 0xFFFF) entry(0xFFFF, kRelNop, 0, 0);
        entry(delta, r.type, r.targetSection, r.addend);
        offset = r.offset;
    }
    entry(0, kRelEnd, 0, 0);
}

// (section, offset) of a defined symbol of the object, for the prolog, epilog and unresolved slots.
void headerFunction(const Elf32& obj, const char* name, std::vector<u8>& b, u32 sectionAt, u32 offsetAt) {
    for (const ElfSymbol& s : obj.symbols) {
        // Takes the first defined symbol of that name. If there is none, the section and offset
        // fields keep the zeros from the initial fill.
        if (s.name != name || s.shndx == kShnUndef || s.shndx >= obj.sections.size()) continue;
        b[sectionAt] = u8(s.shndx);
        put(b, offsetAt, s.value);
        return;
    }
}

}  // namespace

// Replaces the contents of b on success; on failure b is unchanged and error says why.
bool objectToRel(const Elf32& obj, u32 id, const Elf32* dol, std::vector<u8>& b, std::string& error) {
    if (obj.type != kEtRel) {
        error = "not a relocatable object";
        return false;
    }
    if (id == 0) {
        error = "module id 0 is main.dol's";
        return false;
    }
    // Section numbers are stored in single bytes in the header and the relocation entries.
    if (obj.sections.size() > 255) {
        error = "more than 255 sections";
        return false;
    }
    std::map<u32, std::vector<RelocEntry>> relocs;
    if (!collectRelocations(obj, id, dol, relocs, error)) return false;

    u32 count = u32(obj.sections.size());
    // Every object section gets a table row, even one that isn't loaded, so section numbers in
    // symbols and relocations hold without translation. Skipped rows stay zero.
    b.assign(kHeaderSize + 8 * count, 0);
    put(b, 0x00, id);
    put(b, 0x0C, count);
    put(b, 0x10, kHeaderSize);
    put(b, 0x1C, 3);
    u32 bssSize = 0;
    for (u32 i = 0; i < count; ++i) {
        const ElfSection& s = obj.sections[i];
        if (!(s.flags & kShfAlloc) || s.size == 0) continue;
        u32 table = kHeaderSize + 8 * i;
        put(b, table + 4, s.size);
        if (s.type == kShtNobits) {
            // Zero-filled sections have a size but no bytes in the file, so their offset stays 0
            // and only the total grows.
            bssSize += s.size;
            continue;
        }
        alignTo(b, kSectionAlign);
        u32 offset = u32(b.size());
        b.insert(b.end(), s.data.begin(), s.data.end());
        // Offsets are multiples of 32, which frees the low bit to mark executable sections: 0x120
        // is stored as 0x121.
        put(b, table, offset | ((s.flags & kShfExec) ? 1 : 0));
    }
    put(b, 0x20, bssSize);
    put(b, 0x40, kSectionAlign);
    put(b, 0x44, kSectionAlign);
    headerFunction(obj, "_prolog", b, 0x30, 0x34);
    headerFunction(obj, "_epilog", b, 0x31, 0x38);
    headerFunction(obj, "_unresolved", b, 0x32, 0x3C);

    // Imports: the module itself first, then main.dol.
    std::vector<u32> modules;
    // A module without relocations gets no import row.
    if (relocs.count(id)) modules.push_back(id);
    if (relocs.count(0)) modules.push_back(0);
    alignTo(b, 4);
    u32 importAt = u32(b.size());
    put(b, 0x28, importAt);
    put(b, 0x2C, u32(8 * modules.size()));
    // Room for the whole table is made before any list is written, because lists are appended at
    // the end and each row records where its list starts.
    b.resize(importAt + 8 * modules.size());
    put(b, 0x24, u32(b.size()));
    for (std::size_t i = 0; i < modules.size(); ++i) {
        put(b, importAt + 8 * i, modules[i]);
        put(b, importAt + 8 * i + 4, u32(b.size()));
        writeList(b, relocs[modules[i]]);
    }
    return true;
}

}  // namespace fixture
