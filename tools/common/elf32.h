// Reader of 32-bit big-endian ELF files (PowerPC objects and executables), for the fixture tools.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct ElfSection {
    std::string name;
    std::uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0, entsize = 0;
    std::vector<std::uint8_t> data;  // empty for NOBITS
};

struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0, size = 0;
    std::uint8_t type = 0, bind = 0;  // STT_*, STB_*
    std::uint16_t shndx = 0;
};

struct ElfRela {
    std::uint32_t offset = 0;     // within the target section (objects) or an address (executables)
    std::uint32_t symbol = 0;     // index into symbols
    std::uint32_t type = 0;       // R_PPC_*
    std::int32_t addend = 0;
};

struct ElfRelaSection {
    std::uint32_t target = 0;     // index of the section the relocations apply to
    std::vector<ElfRela> relas;
};

struct Elf32 {
    std::uint16_t type = 0;       // ET_REL, ET_EXEC
    std::uint16_t machine = 0;
    std::uint32_t entry = 0;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
    std::vector<ElfRelaSection> relocations;
};

enum : std::uint32_t {
    kShtProgbits = 1, kShtSymtab = 2, kShtRela = 4, kShtNobits = 8,
    kShfWrite = 1, kShfAlloc = 2, kShfExec = 4,
    kSttFunc = 2, kSttSection = 3,
};

// Parses the bytes; false with a message on any malformed header, table or offset.
bool readElf32(const std::vector<std::uint8_t>& bytes, Elf32& out, std::string& error);

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& out);
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24); p[1] = std::uint8_t(v >> 16); p[2] = std::uint8_t(v >> 8); p[3] = std::uint8_t(v);
}
inline void putBe16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }

}  // namespace fixture
