/* A test mod of the bridge that changes the test game's code: its Init either makes the factor
   of site_scale's multiply 5 instead of 3 (an operand changed in place), or, built with
   REPLACE_SCALE, writes a jump over site_scale's entry to a function of its own, which the game
   then runs in its place. */
#include "test_mod.h"

#ifdef REPLACE_SCALE
static int __cdecl mod_scale(int v) { return v * 100; }
#endif

__declspec(dllexport) void __cdecl Init(void) {
#ifdef REPLACE_SCALE
    volatile unsigned char* entry = (volatile unsigned char*)PC_SITE_SCALE;
    const u32 rel = (u32)mod_scale - (PC_SITE_SCALE + 5);
    entry[0] = 0xE9;
    for (int k = 0; k < 4; ++k) entry[1 + k] = (unsigned char)(rel >> (8 * k));
#else
    /* imull $3, %eax, %eax is 6B C0 03: its last byte is the factor. */
    *(volatile unsigned char*)(PC_SITE_SCALE_MUL + 2) = 5;
#endif
}
