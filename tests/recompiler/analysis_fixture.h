// Synthetic program files for the analysis tests: DOL and REL images built from words,
// and encoders of the PowerPC instructions the tests place in them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recompiler/program.h"

namespace fx {

using zprrc::u32;
using zprrc::u8;
using Bytes = std::vector<u8>;

// Stores big-endian, as the PowerPC file formats do. A write past the end grows the buffer with
// zero bytes, so passing b.size() appends a word, while a smaller offset patches one already
// written.
inline void put32(Bytes& b, std::size_t at, u32 v) {
    if (b.size() < at + 4) b.resize(at + 4);
    b[at] = u8(v >> 24), b[at + 1] = u8(v >> 16), b[at + 2] = u8(v >> 8), b[at + 3] = u8(v);
}
// Keeps only the low 16 bits of v, so larger values must be split by the caller.
inline void put16(Bytes& b, std::size_t at, u32 v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = u8(v >> 8), b[at + 1] = u8(v);
}
// Pads with zeros up to the next multiple: size 0x4C aligned to 32 becomes 0x60, and a size
// already on a multiple stays as it is.
inline void align(Bytes& b, std::size_t to) { b.resize((b.size() + to - 1) / to * to); }

// ---- instructions ----
inline u32 b(u32 from, u32 to) { return 18u << 26 | ((to - from) & 0x03FFFFFC); }
inline u32 bl(u32 from, u32 to) { return b(from, to) | 1; }
// The absolute form: bit 1 makes the field the target itself, so no source address is needed.
inline u32 ba(u32 to) { return 18u << 26 | (to & 0x03FFFFFC) | 2; }
// The displacement is cut to 16 bits, so the target must lie within 32 KB of the branch. Backward
// branches work through unsigned wraparound: 8 bytes back gives 0xFFF8.
inline u32 bc(u32 bo, u32 bi, u32 from, u32 to) { return 16u << 26 | bo << 21 | bi << 16 | ((to - from) & 0xFFFC); }
// bo 12 branches when condition bit bi is set; in cr0, bit 1 is "greater" and bit 2 is "equal".
inline u32 beq(u32 from, u32 to) { return bc(12, 2, from, to); }
inline u32 bgt(u32 from, u32 to) { return bc(12, 1, from, to); }
inline u32 bclr(u32 bo, u32 bi, bool lk = false) { return 19u << 26 | bo << 21 | bi << 16 | 16 << 1 | lk; }
inline u32 bcctr(u32 bo, u32 bi, bool lk = false) { return 19u << 26 | bo << 21 | bi << 16 | 528 << 1 | lk; }
constexpr u32 kBlr = 0x4E800020, kBctr = 0x4E800420, kBctrl = 0x4E800421, kBeqlr = 0x4D820020;
constexpr u32 kRfi = 0x4C000064, kNop = 0x60000000, kBcl2031 = 0x429F0005;  // bcl 20,31,$+4
inline u32 lis(u32 rd, u32 imm) { return 15u << 26 | rd << 21 | (imm & 0xFFFF); }
inline u32 addis(u32 rd, u32 ra, u32 imm) { return 15u << 26 | rd << 21 | ra << 16 | (imm & 0xFFFF); }
inline u32 addi(u32 rd, u32 ra, u32 imm) { return 14u << 26 | rd << 21 | ra << 16 | (imm & 0xFFFF); }
inline u32 li(u32 rd, u32 imm) { return addi(rd, 0, imm); }
// The destination comes first here as in assembly, but the encoding puts the source register in
// the higher field, the reverse of addi.
inline u32 ori(u32 ra, u32 rs, u32 imm) { return 24u << 26 | rs << 21 | ra << 16 | (imm & 0xFFFF); }
inline u32 cmplwi(u32 ra, u32 imm) { return 10u << 26 | ra << 16 | (imm & 0xFFFF); }
// Encoded as rlwinm with mask 0..31-n, which clears the n low bits; a shift by 2 ends the mask at
// bit 29.
inline u32 slwi(u32 ra, u32 rs, u32 n) { return 21u << 26 | rs << 21 | ra << 16 | n << 11 | (31 - n) << 1; }
inline u32 lwzx(u32 rd, u32 ra, u32 rb) { return 31u << 26 | rd << 21 | ra << 16 | rb << 11 | 23 << 1; }
inline u32 lwz(u32 rd, u32 d, u32 ra) { return 32u << 26 | rd << 21 | ra << 16 | (d & 0xFFFF); }
inline u32 mtctr(u32 rs) { return 0x7C0903A6 | rs << 21; }
inline u32 mtlr(u32 rs) { return 0x7C0803A6 | rs << 21; }
inline u32 mflr(u32 rd) { return 0x7C0802A6 | rd << 21; }
// Pairs with ori, which does not sign-extend its immediate; an address completed by addi needs ha
// instead.
inline u32 hi(u32 v) { return v >> 16; }
// Rounds up when the low half is negative as a signed immediate. For 0x8000C000 it gives 0x8001,
// and addi then subtracts 0x4000 to reach the address.
inline u32 ha(u32 v) { return (v + 0x8000) >> 16; }

// ---- DOL ----
struct DolSlot {
    u32 addr = 0;
    std::vector<u32> words;
    bool text = true;
};

// A DOL of the given slots in order (text ones first into slots 0..6, data into 7..17).
inline Bytes makeDol(const std::vector<DolSlot>& slots, u32 entry) {
    Bytes out(256, 0);
    int text = 0, data = 7;
    for (const DolSlot& s : slots) {
        // Text and data are counted separately, so the two kinds may be mixed in the list without
        // disturbing each other's slot numbers.
        int slot = s.text ? text++ : data++;
        align(out, 32);
        u32 offset = u32(out.size());
        for (u32 w : s.words) put32(out, out.size(), w);
        // Offsets, addresses and sizes are three parallel tables of words. The first data section,
        // slot 7, fills 0x1C, 0x64 and 0xAC.
        put32(out, 4 * slot, offset);
        put32(out, 0x48 + 4 * slot, s.addr);
        put32(out, 0x90 + 4 * slot, u32(4 * s.words.size()));
    }
    put32(out, 0xE0, entry);
    return out;
}

// ---- REL ----
struct RelSection {
    bool exec = false;
    std::vector<u32> words;  // contents; empty with bssSize for a section without file data
    u32 bssSize = 0;
};

// The offset counts from the start of the patched section; makeRel turns it into the deltas the
// file stores.
struct RelReloc {
    u32 section = 0, offset = 0;
    u8 type = 0;
    u32 targetSection = 0, addend = 0;
};

struct RelImport {
    u32 module = 0;
    // The order matters because a delta is an unsigned 16-bit field: neighbours in one section
    // must be less than 0x10000 apart.
    std::vector<RelReloc> relocs;  // in file order, sorted by section and offset
};

struct RelSpec {
    u32 id = 1;
    std::vector<RelSection> sections;  // section 0 is added empty in front
    std::vector<RelImport> imports;
    u8 prologSection = 0;
    u32 prologOffset = 0;
    bool endLists = true;  // false leaves out the 203 entries (the last list then runs to the file's end)
};

inline Bytes makeRel(const RelSpec& spec) {
    Bytes out(0x4C, 0);
    u32 count = u32(spec.sections.size()) + 1;
    put32(out, 0x00, spec.id);
    put32(out, 0x0C, count);
    put32(out, 0x10, 0x4C);
    put32(out, 0x1C, 3);
    out.resize(0x4C + 8 * count, 0);
    for (std::size_t i = 0; i < spec.sections.size(); ++i) {
        const RelSection& s = spec.sections[i];
        // Skips the table entry of section 0, which stays all zero.
        std::size_t entry = 0x4C + 8 * (i + 1);
        if (s.words.empty()) {
            put32(out, entry + 4, s.bssSize);
            continue;
        }
        align(out, 32);
        u32 offset = u32(out.size());
        for (u32 w : s.words) put32(out, out.size(), w);
        // Bit 0 of the offset marks executable sections; the 32-byte alignment keeps it free.
        put32(out, entry, offset | (s.exec ? 1 : 0));
        put32(out, entry + 4, u32(4 * s.words.size()));
    }
    out[0x30] = spec.prologSection;
    put32(out, 0x34, spec.prologOffset);
    u32 importAt = u32(out.size());
    put32(out, 0x28, importAt);
    put32(out, 0x2C, u32(8 * spec.imports.size()));
    // Room for the whole import table is reserved first, so each list can be appended behind it
    // and its offset is simply the current end.
    out.resize(importAt + 8 * spec.imports.size(), 0);
    for (std::size_t i = 0; i < spec.imports.size(); ++i) {
        const RelImport& imp = spec.imports[i];
        put32(out, importAt + 8 * i, imp.module);
        put32(out, importAt + 8 * i + 4, u32(out.size()));
        auto entry = [&](u32 delta, u8 type, u32 section, u32 addend) {
            std::size_t at = out.size();
            put16(out, at, delta);
            out.push_back(type);
            out.push_back(u8(section));
            put32(out, at + 4, addend);
        };
        // No section has this number, so the first relocation opens with a 202 entry.
        u32 section = ~0u, offset = 0;
        for (const RelReloc& r : imp.relocs) {
            if (r.section != section) {
                entry(0, 202, r.section, 0);
                section = r.section;
                offset = 0;
            }
            // Deltas run from the previous relocation and restart at 0 with each section: offsets
            // 0x100 and 0x104 are stored as 0x100 and 4.
            entry(r.offset - offset, r.type, r.targetSection, r.addend);
            offset = r.offset;
        }
        if (spec.endLists) entry(0, 203, 0, 0);
    }
    return out;
}

}  // namespace fx
