// The SDK name list (names.txt) and the patch-point list (patchpoints.txt).
#pragma once
#include <set>
#include <string>

#include "recompiler/program.h"

namespace zprrc {

// Libraries whose functions the runtime may replace by host handlers.
extern const std::set<std::string, std::less<>> kSdkLibraries;

// The files' names in the game's setup; the readers' errors start with them.
inline constexpr const char* kNamesFile = "names.txt";
inline constexpr const char* kPatchPointsFile = "patchpoints.txt";

// Names main.dol's discovered functions. Throws std::invalid_argument or std::out_of_range
// for a malformed address, its text led by the file and line ("names.txt line 3: ").
void readNames(Program& program, const std::string& text);
// Numbers the patch points in the order of their first appearance; throws as readNames.
void readPatchPoints(Program& program, const std::string& text);

}  // namespace zprrc
