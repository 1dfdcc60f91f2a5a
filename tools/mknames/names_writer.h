// A names.txt for a test program: one row per function symbol of its ELF, in the five-column
// format (address, name, library, translation unit, match tier) with CR LF line ends.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "common/elf32.h"

namespace fixture {

struct NamesOptions {
    // Name prefix to library, the longest matching prefix wins ("OS" -> "os").
    std::vector<std::pair<std::string, std::string>> prefixLibraries;
    std::string defaultLibrary = "game";
};

// Rows in ascending address order, one per address (the first symbol there).
std::string writeNames(const Elf32& elf, const NamesOptions& options);

}  // namespace fixture
