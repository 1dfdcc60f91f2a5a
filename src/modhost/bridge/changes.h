// What one mod changed, kept so the mod can be judged after its start and taken back. Every
// change is recorded under the host's current mod: the mod started last.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "modhost/x86/types.h"

namespace mh {

struct ModChanges {
    std::map<u32, s32> savedWritten;       // PC address -> written byte before this mod's first write, -1 for none
    std::map<u32, u8> savedGameCubeBytes;  // GameCube address -> byte before this mod's first variable write
    std::vector<u64> relDataKeys;          // REL variable bytes this mod set, one per byte written
    std::map<u64, s32> savedRelData;       // REL variable key -> its byte before this mod's first write, -1 for none
    std::set<u32> unplaced;                // written PC addresses without a GameCube place
    std::set<u32> refused;                 // instructions whose translation was refused
    std::vector<u32> entries;              // function entries handed to the entry watch
};

}  // namespace mh
