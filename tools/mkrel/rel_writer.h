// Turns a relocatable PowerPC object into a REL module: header, section table (ELF section
// numbers kept, bit 0 of the offset word marking code), section data, import table and one
// relocation list per imported module (the module itself, and id 0 for main.dol with
// absolute addends taken from main.dol's ELF symbols).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/elf32.h"

namespace fixture {

// dol may be null when the object refers to nothing outside itself.
bool objectToRel(const Elf32& object, std::uint32_t id, const Elf32* dol, std::vector<std::uint8_t>& rel,
                 std::string& error);

}  // namespace fixture
