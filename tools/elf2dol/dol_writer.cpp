/*
 * Sorts the allocated, non-empty sections of a linked ELF into text, data and BSS, then lays out
 * the DOL bytes. Slot limits are checked before the output is touched. The header is reserved as
 * zeros first and filled in as sections are appended, text before data, so unused slots stay zero.
 */
#include "dol_writer.h"

#include <algorithm>

namespace fixture {

bool elfToDol(const Elf32& elf, std::vector<std::uint8_t>& dol, std::string& error) {
    if (elf.type != 2) {
        error = "not a linked executable";
        return false;
    }
    std::vector<const ElfSection*> text, data;
    std::uint32_t bssStart = 0, bssEnd = 0;
    for (const ElfSection& s : elf.sections) {
        if (!(s.flags & kShfAlloc) || s.size == 0) continue;
        if (s.type == kShtNobits) {
            // A bssEnd of 0 means no NOBITS section was met yet; without this the minimum would
            // stay 0. Sections at 0x100 to 0x180 and 0x200 to 0x240 give one range of 0x140 bytes
            // from 0x100, gap included.
            if (bssEnd == 0) bssStart = s.addr;
            bssStart = std::min(bssStart, s.addr);
            bssEnd = std::max(bssEnd, s.addr + s.size);
        } else if (s.flags & kShfExec) {
            text.push_back(&s);
        } else {
            data.push_back(&s);
        }
    }
    if (text.size() > kDolTextSlots) {
        error = "more than 7 text sections";
        return false;
    }
    if (data.size() > kDolDataSlots) {
        error = "more than 11 data sections";
        return false;
    }
    dol.assign(kDolHeaderSize, 0);
    // Pads to the next 32-byte boundary before appending: after 300 bytes the section lands at
    // 320. Slot 7, the first data slot, has its offset at 0x1C, address at 0x64 and size at 0xAC.
    auto place = [&](const ElfSection& s, int slot) {
        std::uint32_t offset = static_cast<std::uint32_t>((dol.size() + 31) & ~std::size_t(31));
        dol.resize(offset, 0);
        dol.insert(dol.end(), s.data.begin(), s.data.end());
        putBe32(&dol[0x00 + 4 * slot], offset);
        putBe32(&dol[0x48 + 4 * slot], s.addr);
        putBe32(&dol[0x90 + 4 * slot], s.size);
    };
    for (std::size_t i = 0; i < text.size(); ++i) place(*text[i], static_cast<int>(i));
    for (std::size_t i = 0; i < data.size(); ++i) place(*data[i], kDolTextSlots + static_cast<int>(i));
    putBe32(&dol[0xD8], bssStart);
    putBe32(&dol[0xDC], bssEnd - bssStart);
    putBe32(&dol[0xE0], elf.entry);
    return true;
}

}  // namespace fixture
