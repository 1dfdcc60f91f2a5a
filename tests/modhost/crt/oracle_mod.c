/* The oracle as a controlled mod: each line goes to the debugger output, which the mod host
   logs under the mod's name. */
__declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);

void oracle(void (*emit)(const char* line));

static void debugLine(const char* line) { OutputDebugStringA(line); }

__declspec(dllexport) void __cdecl runOracle(void) { oracle(debugLine); }

int __stdcall DllMain(void* base, unsigned reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
