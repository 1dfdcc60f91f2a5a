// The map maker's pieces: the PC build's symbols and instruction bytes as nm and objdump -d
// print them, a spec of what to map, and the map text (plus a header of PC addresses for the
// test mods) joined with the GameCube build's ELF symbols; and large synthetic maps.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

// Symbol name (without the PC compiler's leading underscore) to address.
using SymbolTable = std::map<std::string, std::uint32_t>;

// Lines "ADDR [SIZE] TYPE NAME" of nm; dropUnderscore strips one leading '_' of each name.
SymbolTable readNmText(const std::string& text, bool dropUnderscore);
// The instruction bytes at each address that objdump -d lists (continuation lines joined).
std::map<std::uint32_t, std::vector<std::uint8_t>> readObjdumpText(const std::string& text);

struct MapSources {
    SymbolTable pc;
    std::map<std::uint32_t, std::vector<std::uint8_t>> pcCode;
    // Name to GameCube place as the map writes it: an address, or "mID:SECTION:OFFSET".
    std::map<std::string, std::string> gameCube;
    std::map<std::string, std::uint32_t> gameCubeSizes;
};

struct MapOutput {
    std::string map;      // pcmap.txt
    std::string header;   // #define PC_<NAME> 0x...u for each mapped name
    std::string error;    // empty when every spec line was mapped
};

// Spec lines: "func NAME ARGS [options]", "data NAME [options]", "insn NAME [options]",
// "pad NAME LENGTH", and "addr NAME" for a name of the header alone (these two need the name
// in the PC build only); "#" starts a note.
MapOutput writePcMap(const std::string& spec, const MapSources& sources);

// A map of `entries` entries (insn, func, data and pad lines in a fixed mix, every form of the
// format among them), the same for the same seed.
std::string writeSyntheticPcMap(std::uint32_t entries, std::uint32_t seed);

}  // namespace fixture
