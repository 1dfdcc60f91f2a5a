// Helpers of the bridge's tests: a readable dump of the PC map, the log lines of an action,
// 32-bit PE files built to order, and a fixture over the real runtime (guest memory, the
// interpreter fixture's module and REL row) with an empty map and a fresh mod host.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modhost/bridge/pcmap.h"
#include "modhost/x86/host.h"
#include "runtime/interp_fixture.h"

namespace bridge_test {

using mh::u32;
using mh::u8;
using mh::u64;

// One line per entry, in map order (insns, funcs, data, pads), as a map file would spell it.
std::string dump(const mh::PcMap& map);
std::string placeText(const mh::GameCubePlace& place);

// Eight upper-case hex digits, as map files and messages write addresses.
std::string hex(u32 v);

// What rt::logPrintf printed while the action ran.
std::string logged(const std::function<void()>& action);

// The test game's symbols: the PC build's from nm's listing (without the leading '_'), the
// GameCube build's from its ELF file (or its REL module's object file).
std::map<std::string, u32> pcSymbols(const std::string& nmListing);
struct GameCubeSymbol {
    u32 address, size;
    u32 section;   // in an object file (a REL module's), the section the address is an offset of
};
std::map<std::string, GameCubeSymbol> gameCubeSymbols(const std::string& elfPath);
// Copies the ELF file's loaded sections into guest memory, as the game's boot would.
void loadGameCubeProgram(const std::string& elfPath);

// A section of a built PE file.
struct PeSection {
    u32 virtualAddress;
    u32 rawSize;
    u32 rawPointer;
};

// The parts of a built PE file; the defaults make a valid 1024-byte executable whose one
// section (VA 0x1000, raw at 0x200, 0x200 bytes) holds the bytes 1, 2, 3 ...
struct PeFile {
    u32 fileSize = 1024;
    u32 peOffset = 0x80;
    u32 signature = 0x00004550;
    u32 imageBase = 0x00400000;
    u32 sizeOfImage = 0x3000;
    u32 optionalHeaderSize = 0xE0;
    std::vector<PeSection> sections{{0x1000, 0x200, 0x200}};
    bool mz = true;
};
std::vector<u8> buildPe(const PeFile& spec);

// The runtime's module and guest memory (interp_fixture), an empty g_pcMap, and a fresh host.
class BridgeTest : public interp_fixture::InterpTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Parses the text into g_pcMap; fails the test on an error line.
    void useMap(const std::string& text);

    std::unique_ptr<mh::Host> hostObject;
    mh::Host* h = nullptr;
};

}  // namespace bridge_test
