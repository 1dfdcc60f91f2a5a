/* A test mod of the bridge that patches the test game's code the ways PC mods do: an
   immediate changed (mov ecx,5 made mov ecx,300), a conditional jump removed (je made two
   nops), a call of its own inserted before an instruction (the instruction moved behind the
   call; the function counts its calls in g_calls) and a function replaced (a jump over
   site_scale's entry to a function returning v * 100), in the game's code and in its REL
   module's, and writes a variable of the module. Built with STRAY_BYTE it also writes
   one byte where the map knows no GameCube place, which gets the whole mod rejected. */
#include "test_mod.h"

static int __cdecl mod_scale(int v) { return v * 100; }
static void __cdecl mod_tick(void) { ++*(volatile u32*)PC_G_CALLS; }

/* A 5-byte call (E8) or jump (E9) at a PC address to a function of the mod. */
static void write_branch(u32 at, u8 opcode, const void* to) {
    volatile u8* p = (volatile u8*)at;
    const u32 rel = (u32)to - (at + 5);
    p[0] = opcode;
    for (int k = 0; k < 4; ++k) p[1 + k] = (u8)(rel >> (8 * k));
}

/* The same changes at a set of sites: the game's own, or its REL module's. */
static void patch_sites(u32 limit_mov, u32 limit, u32 check_je, u32 tick_load, u32 scale) {
    /* movl $5, %ecx is B9 05 00 00 00: its immediate made the limit. */
    *(volatile u32*)(limit_mov + 1) = limit;
    /* je is 74 rel8: both bytes become nops. */
    ((volatile u8*)check_je)[0] = 0x90;
    ((volatile u8*)check_je)[1] = 0x90;
    /* movl 4(%esp), %eax (4 bytes) moves behind a call of mod_tick. */
    u8 load[4];
    for (int k = 0; k < 4; ++k) load[k] = ((volatile u8*)tick_load)[k];
    for (int k = 0; k < 4; ++k) ((volatile u8*)tick_load)[5 + k] = load[k];
    write_branch(tick_load, 0xE8, (const void*)mod_tick);
    write_branch(scale, 0xE9, (const void*)mod_scale);
}

__declspec(dllexport) void __cdecl Init(void) {
    patch_sites(PC_SITE_LIMIT_MOV, 300, PC_SITE_CHECK_JE, PC_SITE_TICK_LOAD, PC_SITE_SCALE);
    patch_sites(PC_STAGE_LIMIT_MOV, 700, PC_STAGE_CHECK_JE, PC_STAGE_TICK_LOAD, PC_STAGE_SCALE);
    /* A variable of the module, which is not linked yet. */
    *(volatile u32*)PC_STAGE_VALUE = 4242;
#ifdef STRAY_BYTE
    *(volatile u8*)PC_MAIN = 0x90;
#endif
}
