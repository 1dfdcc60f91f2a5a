// Section lookup, word reads and relocation lookup of a loaded module.
#include "recompiler/image/bytes.h"

namespace zprrc {

bool is16BitReloc(u8 type) { return type >= 3 && type <= 6; }

const Section* Module::sectionAt(u32 a) const {
    // The subtraction is unsigned: an address below the section wraps to a huge value, so one
    // comparison tests both ends.
    for (const Section& s : sections)
        if (s.size != 0 && a - s.addr < s.size) return &s;
    return nullptr;
}

bool Module::inCode(u32 a) const {
    const Section* s = sectionAt(a);
    return s && s->exec && s->fileOffset != 0;
}

bool Module::inData(u32 a) const {
    const Section* s = sectionAt(a);
    return s && !s->exec && s->fileOffset != 0;
}

bool Module::isCode(u32 a) const { return inCode(a) && (a & 3) == 0; }

// The result 0 also stands for bss, for an address in no section and for a word cut off by the
// file's end.
u32 Module::read32(u32 a) const {
    const Section* s = sectionAt(a);
    if (!s || s->fileOffset == 0) return 0;
    u64 at = u64(a - s->addr) + s->fileOffset;
    if (at + 4 > bytes.size()) return 0;
    return be32At(bytes, at);
}

// Relocations of both widths can share one key, so the caller says which it wants; the first match
// in list order wins.
const Reloc* Module::relocAt(u32 a, bool sixteenBit) const {
    auto it = relocs.find(a);
    if (it == relocs.end()) return nullptr;
    for (const Reloc& r : it->second)
        if (is16BitReloc(r.type) == sixteenBit) return &r;
    return nullptr;
}

u32 Module::sectionEnd(u32 a) const {
    const Section* s = sectionAt(a);
    return s ? s->addr + s->size : a;
}

}  // namespace zprrc
