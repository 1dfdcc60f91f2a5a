/*
 * Filters an ELF symbol table down to named, defined functions and prints them as text rows sorted
 * by address. writeNames makes one pass over the symbols in table order, remembering the latest
 * file symbol, and a second over the collected rows, where libraryOf picks each library from the
 * name's prefix.
 */
#include "mknames/names_writer.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace fixture {

namespace {

constexpr std::uint8_t kSttFile = 4;

std::string libraryOf(const std::string& name, const NamesOptions& o) {
    // The default stands until a prefix matches. Among matching prefixes of equal length the later
    // rule wins, because the test is >=.
    const std::string* best = &o.defaultLibrary;
    std::size_t bestLength = 0;
    for (const auto& [prefix, library] : o.prefixLibraries)
        if (prefix.size() >= bestLength && name.compare(0, prefix.size(), prefix) == 0) {
            best = &library;
            bestLength = prefix.size();
        }
    return *best;
}

}  // namespace

std::string writeNames(const Elf32& elf, const NamesOptions& options) {
    struct Row {
        std::string name, unit;
    };
    std::map<std::uint32_t, Row> rows;
    std::string unit;  // local symbols follow the file symbol of their translation unit
    for (const ElfSymbol& s : elf.symbols) {
        if (s.type == kSttFile) unit = s.name;
        // Section index 0 marks an undefined symbol, which has no address in this program.
        if (s.type != kSttFunc || s.shndx == 0 || s.name.empty()) continue;
        bool local = s.bind == 0;
        // Global symbols don't sit under their own file symbol, so their unit is unknown. emplace
        // keeps the first row at an address and drops later aliases.
        rows.emplace(s.value, Row{s.name, local && !unit.empty() ? unit : "unknown.c"});
    }
    std::string out = "# address name library unit tier\r\n"
                      "# every row matched exactly (tier A) against the program's own symbol table\r\n";
    for (const auto& [addr, row] : rows) {
        char line[64];
        std::snprintf(line, sizeof line, "%08X ", addr);
        out += line + row.name + " " + libraryOf(row.name, options) + " " + row.unit + " A\r\n";
    }
    return out;
}

}  // namespace fixture
