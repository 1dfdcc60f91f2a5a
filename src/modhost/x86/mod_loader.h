// Loading one mod: its DLL, the ZPRModInfo record's patch lists, its Init with the
// HelperFunctions block, and the verdict on whether its changes of the PC executable all found
// their GameCube translation.
#pragma once
#include <string>

#include "modhost/win/api.h"

namespace mh {

// True when the mod runs (wholly, or partly with ZPR_MOD_PARTIAL); false when it failed to
// start or was taken back. Takes the guest lock.
bool loadMod(const std::string& folder, const std::string& name, const std::string& dllFile, int index);
// True when the DLL loaded, its record was accepted and its init function ran (or it has none).
bool startMod(const std::string& folder, const std::string& name, const std::string& dllFile, int index);
// The guest address of the one HelperFunctions block, built on the first call.
u32 helperFunctions();
// The handler of a block entry by its name; null for the entries that only return 0 unhandled.
Handler helperHandler(const std::string& entryName);
// The file ZPR_MOD_DUMP writes for a mod: its display name made safe as one file name in build/.
std::string modDumpPath(const std::string& name);

}  // namespace mh
