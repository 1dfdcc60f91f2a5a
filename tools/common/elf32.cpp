/*
 * Parses a 32-bit big-endian ELF image held in memory into sections, symbols and relocations, and
 * moves whole files between disk and byte vectors. readElf32 works in a fixed order: it checks the
 * header, copies the sections, resolves their names, and decodes symbol and relocation tables
 * last, because a table may refer to a section that comes after it. The header, the section table
 * and the section contents are bounds-checked before they are read, and a failed check returns
 * false with a message.
 */
#include "elf32.h"

#include <fstream>
#include <iterator>

namespace fixture {

namespace {

// The sum is taken in 64 bits so that 32-bit fields can't wrap: offset 0xFFFFFFFF with size 2
// gives 0x100000001 and is refused.
bool inRange(std::uint64_t offset, std::uint64_t size, std::size_t total) { return offset + size <= total; }

// Stops at a zero byte or at the table's end, so an offset past the end gives an empty string and
// an unterminated last name is cut there.
std::string cString(const std::vector<std::uint8_t>& table, std::uint32_t at) {
    std::string s;
    for (std::size_t i = at; i < table.size() && table[i]; ++i) s.push_back(static_cast<char>(table[i]));
    return s;
}

}  // namespace

bool readElf32(const std::vector<std::uint8_t>& b, Elf32& out, std::string& error) {
    out = Elf32{};
    // The length is tested first: 52 bytes is the whole ELF32 header, so the fixed-offset reads
    // below stay in bounds.
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
        error = "not an ELF file";
        return false;
    }
    if (b[4] != 1 || b[5] != 2) {
        error = "not a 32-bit big-endian ELF file";
        return false;
    }
    out.type = be16(&b[16]);
    out.machine = be16(&b[18]);
    out.entry = be32(&b[24]);
    std::uint32_t shoff = be32(&b[32]);
    std::uint16_t shentsize = be16(&b[46]);
    std::uint16_t shnum = be16(&b[48]);
    std::uint16_t shstrndx = be16(&b[50]);
    // An ELF32 section header takes 40 bytes; a larger shentsize is accepted because the loop
    // steps by it. Requiring shstrndx < shnum also refuses a file with no sections, which keeps
    // sections[shstrndx] valid below.
    if (shentsize < 40 || !inRange(shoff, std::uint64_t(shentsize) * shnum, b.size()) || shstrndx >= shnum) {
        error = "bad section header table";
        return false;
    }
    std::vector<std::uint32_t> nameOffsets;
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::uint8_t* h = &b[shoff + std::size_t(i) * shentsize];
        ElfSection s;
        s.info = be32(h + 28);
        s.type = be32(h + 4);
        s.flags = be32(h + 8);
        s.addr = be32(h + 12);
        s.offset = be32(h + 16);
        s.size = be32(h + 20);
        s.link = be32(h + 24);
        s.entsize = be32(h + 36);
        // NOBITS sections occupy no file bytes, so their size must not be checked against the
        // file; data stays empty for them.
        if (s.type != kShtNobits && s.type != 0) {
            if (!inRange(s.offset, s.size, b.size())) {
                error = "section " + std::to_string(i) + " lies outside the file";
                return false;
            }
            s.data.assign(b.begin() + s.offset, b.begin() + s.offset + s.size);
        }
        nameOffsets.push_back(be32(h));  // resolved once the name table is known
        out.sections.push_back(std::move(s));
    }
    const std::vector<std::uint8_t>& names = out.sections[shstrndx].data;
    for (std::size_t i = 0; i < out.sections.size(); ++i) out.sections[i].name = cString(names, nameOffsets[i]);

    for (std::size_t i = 0; i < out.sections.size(); ++i) {
        const ElfSection& s = out.sections[i];
        if (s.type == kShtSymtab) {
            if (s.link >= out.sections.size()) {
                error = "symbol table without string table";
                return false;
            }
            const std::vector<std::uint8_t>& strs = out.sections[s.link].data;
            // Bytes at the end too few for a 16-byte symbol are ignored: 40 bytes give two
            // symbols.
            for (std::size_t at = 0; at + 16 <= s.data.size(); at += 16) {
                const std::uint8_t* e = &s.data[at];
                ElfSymbol sym;
                sym.name = cString(strs, be32(e));
                sym.value = be32(e + 4);
                sym.size = be32(e + 8);
                sym.type = e[12] & 0xF;
                sym.bind = e[12] >> 4;
                sym.shndx = be16(e + 14);
                out.symbols.push_back(std::move(sym));
            }
        } else if (s.type == kShtRela) {
            ElfRelaSection rs;
            rs.target = s.info;
            for (std::size_t at = 0; at + 12 <= s.data.size(); at += 12) {
                const std::uint8_t* e = &s.data[at];
                ElfRela r;
                r.offset = be32(e);
                std::uint32_t info = be32(e + 4);
                // The symbol index sits above the low type byte: info 0x00000501 gives symbol 5,
                // type 1.
                r.symbol = info >> 8;
                r.type = info & 0xFF;
                r.addend = static_cast<std::int32_t>(be32(e + 8));
                rs.relas.push_back(r);
            }
            out.relocations.push_back(std::move(rs));
        }
    }
    return true;
}

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace fixture
