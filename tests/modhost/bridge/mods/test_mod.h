/* What every test mod of the bridge carries: the mod host's info block, a DLL entry point
   with nothing to do, and the test game's PC addresses. */
#pragma once
#include "pc_addresses.h"

typedef unsigned int u32;
typedef unsigned char u8;

/* What makes the DLL a mod for the mods manager: version 1, no record Init, no patch lists. */
__declspec(dllexport) const u32 ZPRModInfo[10] = {1};

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base;
    (void)reason;
    (void)reserved;
    return 1;
}
