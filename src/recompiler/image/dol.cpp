// main.dol: a 256-byte header of 7 text and 11 data slots, then the section data.
#include "recompiler/image/bytes.h"

namespace zprrc {

namespace {

constexpr int kSlots = 18;       // 7 text slots, then 11 data slots
constexpr int kTextSlots = 7;
constexpr u32 kOffsets = 0x00, kAddrs = 0x48, kSizes = 0x90, kEntry = 0xE0;

}  // namespace

bool loadDol(const std::vector<u8>& bytes, Module& out, std::string& error) {
    if (bytes.size() < 256) {
        error = "main.dol is too small";
        return false;
    }
    out.id = 0;
    out.name = "main.dol";
    out.bytes = bytes;
    out.sections.clear();
    out.relocs.clear();
    out.prolog = out.epilog = out.unresolved = 0;
    for (int i = 0; i < kSlots; ++i) {
        u32 offset = be32At(bytes, kOffsets + 4 * i);
        u32 addr = be32At(bytes, kAddrs + 4 * i);
        u32 size = be32At(bytes, kSizes + 4 * i);
        if (size == 0) continue;
        if (u64(offset) + size > bytes.size()) {
            error = "main.dol section runs past the end of the file";
            return false;
        }
        out.sections.push_back(Section{addr, size, offset, i < kTextSlots});
    }
    out.entry = be32At(bytes, kEntry);
    return true;
}

}  // namespace zprrc
