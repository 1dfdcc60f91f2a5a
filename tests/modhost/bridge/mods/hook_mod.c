/* A test mod of the bridge that hands the game a function of its own: its Init writes that
   function's address into the game's pointer variable g_hook, which the game calls through.
   The function calls the game's game_add with its two arguments (its GameCube copy runs) and
   returns ten times the sum; built with BAD_POINTER it calls an address where no function
   is instead. */
#include "test_mod.h"

typedef int(__cdecl* BinaryFn)(int, int);

static int __cdecl mod_hook(int a, int b) {
#ifdef BAD_POINTER
    return ((BinaryFn)0x80000100u)(a, b);
#else
    return ((BinaryFn)PC_GAME_ADD)(a, b) * 10;
#endif
}

__declspec(dllexport) void __cdecl Init(void) { *(BinaryFn volatile*)PC_G_HOOK = mod_hook; }
