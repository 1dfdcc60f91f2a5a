// What the mods manager does for the bridge at boot, before any mod loads: the map files of
// the working folder and the player's PC executable named by ZPR_PC_EXE.
#pragma once

namespace mh {

// Reads config/GZRE4Q/pcmap_auto.txt, then config/GZRE4Q/pcmap.txt (each when it exists);
// says so when neither was read; then loads the image at ZPR_PC_EXE when it is set (there is
// no default). Mods load either way.
void loadBridgeFiles();

}  // namespace mh
