// Game modules the runtime must refuse: built with one of BOOT_NO_EXPORT, BOOT_NULL_RECORD,
// BOOT_OTHER_ABI, BOOT_DATA_EXPORT (the entry's name on a data object) or BOOT_NULL_FIELDS
// (this abi, but no module-owned words).
#include "modules.h"

#if defined(BOOT_NO_EXPORT)
extern "C" __attribute__((visibility("default"))) int zprx_other_entry() { return 1; }
#elif defined(BOOT_DATA_EXPORT)
extern "C" {
__attribute__((visibility("default"))) rt::GameModule zprx_game_module = {rt::kGameAbi};
}
#else
static rt::GameModule s_record;

extern "C" __attribute__((visibility("default"))) rt::GameModule* zprx_game_module() {
#if defined(BOOT_NULL_RECORD)
    return nullptr;
#elif defined(BOOT_NULL_FIELDS)
    s_record.abi = rt::kGameAbi;
    return &s_record;
#else
    s_record.abi = rt::kGameAbi + 1;
    return &s_record;
#endif
}
#endif
