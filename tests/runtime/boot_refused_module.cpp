// Game modules the runtime must refuse: built with one of BOOT_NO_EXPORT, BOOT_NULL_RECORD
// or BOOT_OTHER_ABI.
#include "modules.h"

#if !defined(BOOT_NO_EXPORT)
static rt::GameModule s_record;

extern "C" __attribute__((visibility("default"))) rt::GameModule* zprx_game_module() {
#if defined(BOOT_NULL_RECORD)
    return nullptr;
#else
    s_record.abi = rt::kGameAbi + 1;
    return &s_record;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int zprx_other_entry() { return 1; }
#endif
