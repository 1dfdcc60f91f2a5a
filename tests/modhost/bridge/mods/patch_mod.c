/* A test mod of the bridge that patches the test game's code the ways PC mods do: an
   immediate changed (mov ecx,5 made mov ecx,300), a conditional jump removed (je made two
   nops), a call of its own inserted before an instruction (the instruction moved behind the
   call; the function counts its calls in g_calls) and a function replaced (a jump over
   site_scale's entry to a function returning v * 100). Built with STRAY_BYTE it also writes
   one byte where the map knows no GameCube place, which gets the whole mod rejected. */
#include "pc_addresses.h"

typedef unsigned int u32;
typedef unsigned char u8;

__declspec(dllexport) const u32 ZPRModInfo[10] = {1};

static int __cdecl mod_scale(int v) { return v * 100; }
static void __cdecl mod_tick(void) { ++*(volatile u32*)PC_G_CALLS; }

/* A 5-byte call (E8) or jump (E9) at a PC address to a function of the mod. */
static void write_branch(u32 at, u8 opcode, const void* to) {
    volatile u8* p = (volatile u8*)at;
    const u32 rel = (u32)to - (at + 5);
    p[0] = opcode;
    for (int k = 0; k < 4; ++k) p[1 + k] = (u8)(rel >> (8 * k));
}

__declspec(dllexport) void __cdecl Init(void) {
    /* movl $5, %ecx is B9 05 00 00 00: its immediate made 300. */
    *(volatile u32*)(PC_SITE_LIMIT_MOV + 1) = 300;
    /* je is 74 rel8: both bytes become nops. */
    ((volatile u8*)PC_SITE_CHECK_JE)[0] = 0x90;
    ((volatile u8*)PC_SITE_CHECK_JE)[1] = 0x90;
    /* movl 4(%esp), %eax (4 bytes) moves behind a call of mod_tick. */
    u8 load[4];
    for (int k = 0; k < 4; ++k) load[k] = ((volatile u8*)PC_SITE_TICK_LOAD)[k];
    for (int k = 0; k < 4; ++k) ((volatile u8*)PC_SITE_TICK_LOAD)[5 + k] = load[k];
    write_branch(PC_SITE_TICK_LOAD, 0xE8, (const void*)mod_tick);
    write_branch(PC_SITE_SCALE, 0xE9, (const void*)mod_scale);
#ifdef STRAY_BYTE
    *(volatile u8*)PC_MAIN = 0x90;
#endif
}

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base;
    (void)reason;
    (void)reserved;
    return 1;
}
