// Turns a linked PowerPC executable into a DOL file: a 256-byte header of 7 text and
// 11 data slots (file offset, load address, size), the BSS range and the entry point.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../common/elf32.h"

namespace fixture {

inline constexpr int kDolTextSlots = 7;
inline constexpr int kDolDataSlots = 11;
inline constexpr std::uint32_t kDolHeaderSize = 256;

// Allocated executable sections fill text slots, other allocated sections with contents
// fill data slots, and NOBITS sections span the BSS range. Section data is placed at
// 32-byte aligned file offsets after the header.
bool elfToDol(const Elf32& elf, std::vector<std::uint8_t>& dol, std::string& error);

}  // namespace fixture
