/* A test mod of the bridge: its Init writes the test game's described variables at their PC
   addresses, as a mod of the PC release hard-codes them (pc_addresses.h, made with the map),
   and copies an instruction byte and a byte of the executable image into another variable. */
#include "test_mod.h"

__declspec(dllexport) void __cdecl Init(void) {
    *(volatile u32*)PC_G_COUNTER = 1234;
    volatile unsigned short* table = (volatile unsigned short*)PC_G_TABLE;
    table[1] = 0xBEEF;
    table[3] = 0x0102;
    volatile char* name = (volatile char*)PC_G_NAME;
    const char text[] = "mod!";
    for (int k = 0; k < 4; ++k) name[k] = text[k];
    volatile u32* copies = (volatile u32*)PC_G_COPIES;
    copies[0] = *(volatile unsigned char*)PC_SITE_SCALE_MUL;   /* the map's instruction byte */
    copies[1] = *(volatile unsigned char*)PC_MAIN;             /* the image's byte */
}
