// The cheat engine: cheats in the Gecko code format (pairs of 32-bit words, a subset of its
// code types), run once per game frame. Writes that land in translated code become code
// patches, kept in step with the enabled cheats from run to run.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ctx.h"

namespace rt {

struct Cheat {
    std::string name;          // the key under which it is enabled
    std::string category;      // the menu's heading for it
    std::string description;   // one sentence for the player
    std::vector<u32> codes;    // lines of two words
};

// The cheat file of the working folder: the game's cheats are game data, not carried here.
inline constexpr char kCheatFile[] = "cheats.txt";

// One cheat a line: name, category, description and the code words in hexadecimal, the
// four fields separated by tabs and the words by blanks. Lines that do not hold four fields,
// or whose words are not all hexadecimal, are skipped.
std::vector<Cheat> parseCheatList(std::string_view text);

// The list, read from the cheat file on first use and kept until exit (empty without one).
const std::vector<Cheat>& cheatList();
// Tests: replaces the list (before the menu or the engine first use it, or between runs).
void setCheatList(std::vector<Cheat> list);

// Copies the settings' enabled cheat names into the engine's set. Takes the settings lock, so
// the game thread's copy never races a toggle made under it.
void syncEnabledCheats();
// One run of the engine (game thread, once per GX frame).
void runCheats();

// One memory write of a cheat (1, 2 or 4 bytes). Into translated code it becomes part of this
// run's patch of that word; a write crossing a word there is dropped (it has no one word to
// land in). Outside main memory it is ignored.
void cheatWrite(std::map<u32, u32>& patches, u32 address, u32 value, u32 size);

// The engine's state, for tests: the code patches the last run applied.
const std::map<u32, u32>& cheatPatches();

}  // namespace rt
