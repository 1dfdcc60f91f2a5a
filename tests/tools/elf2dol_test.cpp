// The DOL made from a real cross-compiled program holds each allocated section at its
// load address, the BSS range and the entry point.
#include <gtest/gtest.h>

#include "common/elf32.h"
#include "elf2dol/dol_writer.h"

namespace {

using fixture::be32;

// Checks DOL files from two sides: one test compares a finished DOL with the ELF it came from, the
// other hands section lists built in memory to fixture::elfToDol to try its limits. Both rely on
// the header's big-endian tables of 18 slots, 0 to 6 for text and 7 to 17 for data: file offsets
// at 0x00, addresses at 0x48 and sizes at 0x90.
TEST(Elf2Dol, SectionsOfACompiledProgram) {
    std::vector<std::uint8_t> elfBytes, dol;
    ASSERT_TRUE(fixture::readFileBytes(HELLO_ELF, elfBytes));
    ASSERT_TRUE(fixture::readFileBytes(HELLO_DOL, dol));
    fixture::Elf32 elf;
    std::string error;
    ASSERT_TRUE(fixture::readElf32(elfBytes, elf, error)) << error;
    ASSERT_GE(dol.size(), 256u);
    EXPECT_EQ(be32(&dol[0xE0]), elf.entry);
    EXPECT_EQ(elf.entry, 0x80003100u);

    int text = 0, data = 0;
    for (const fixture::ElfSection& s : elf.sections) {
        // Sections that aren't loaded, or are empty, take no slot, so they must not advance the
        // counters.
        if (!(s.flags & fixture::kShfAlloc) || s.size == 0) continue;
        // Such sections have no bytes in the file. Several may share the single BSS range, so each
        // only has to lie inside it.
        if (s.type == fixture::kShtNobits) {
            EXPECT_LE(be32(&dol[0xD8]), s.addr);
            EXPECT_GE(be32(&dol[0xD8]) + be32(&dol[0xDC]), s.addr + s.size);
            continue;
        }
        bool isText = s.flags & fixture::kShfExec;
        // Slots fill in section order. The second data section gets slot 8: offset at 0x20,
        // address at 0x68, size at 0xB0.
        int slot = isText ? text++ : 7 + data++;
        std::uint32_t off = be32(&dol[4 * slot]), addr = be32(&dol[0x48 + 4 * slot]), size = be32(&dol[0x90 + 4 * slot]);
        EXPECT_EQ(addr, s.addr) << s.name;
        EXPECT_EQ(size, s.size) << s.name;
        EXPECT_EQ(off % 32, 0u) << s.name;
        EXPECT_EQ(addr % 32, 0u) << s.name;
        // The sum is widened to 64 bits so it can't wrap, and a failure stops before the bytes are
        // compared.
        ASSERT_LE(std::uint64_t(off) + size, dol.size());
        EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), dol.begin() + off)) << s.name;
    }
    EXPECT_GE(text, 1);
    EXPECT_GE(data, 1);  // the program has initialised data
    for (int slot = text; slot < 7; ++slot) EXPECT_EQ(be32(&dol[0x90 + 4 * slot]), 0u);
}

TEST(Elf2Dol, RefusesWhatADolCannotHold) {
    auto section = [](std::uint32_t flags, std::uint32_t addr) {
        fixture::ElfSection s;
        s.type = fixture::kShtProgbits;
        s.flags = fixture::kShfAlloc | flags;
        s.addr = addr;
        s.size = 4;
        s.data = {1, 2, 3, 4};
        return s;
    };
    struct { int text, data; const char* error; } cases[] = {
        {7, 11, nullptr}, {8, 0, "more than 7 text sections"}, {1, 12, "more than 11 data sections"},
    };
    for (auto& k : cases) {
        fixture::Elf32 elf;
        elf.type = 2;
        for (int i = 0; i < k.text; ++i) elf.sections.push_back(section(fixture::kShfExec, 0x80003100 + 32 * i));
        for (int i = 0; i < k.data; ++i) elf.sections.push_back(section(0, 0x80010000 + 32 * i));
        std::vector<std::uint8_t> dol;
        std::string error;
        bool ok = fixture::elfToDol(elf, dol, error);
        EXPECT_EQ(ok, k.error == nullptr);
        // With 11 data sections the last is slot 17, at 0x80010000 + 320 = 0x80010140.
        if (k.error) EXPECT_EQ(error, k.error);
        else EXPECT_EQ(be32(&dol[0x48 + 4 * 17]), 0x80010000u + 32 * 10);
    }
    fixture::Elf32 object;
    // Type 1 is a relocatable object, type 2 an executable.
    object.type = 1;
    std::vector<std::uint8_t> dol;
    std::string error;
    EXPECT_FALSE(fixture::elfToDol(object, dol, error));
}

}  // namespace
