/*
 * Reads the map files that exist, then the optional PC image, and logs when no map was read.
 */
#include "modhost/bridge/boot.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "modhost/bridge/pc_image.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

void loadBridgeFiles() {
    bool read = false;
    for (const char* name : {"config/GZRE4Q/pcmap_auto.txt", "config/GZRE4Q/pcmap.txt"}) {
        std::error_code error;
        // This form of "or" doesn't short-circuit, so the second map loads even after the first
        // succeeded.
        if (std::filesystem::exists(name, error)) read |= loadPcMap(name);
    }
    if (!read) rt::logPrintf("[mods] no pcmap.txt: PC code mods load but nothing they patch is translated\n");
    if (const char* exe = std::getenv("ZPR_PC_EXE")) loadPcImage(host(), exe);
}

}  // namespace mh
