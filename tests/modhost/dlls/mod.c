/* A controlled test mod: no C runtime, DllMain as the entry, imports bound by the mod host.
   FAIL_MAIN makes DllMain refuse; TLS adds a TLS callback. Both note their calls in `trace`. */
typedef unsigned int u32;

__declspec(dllimport) int __stdcall lstrlenA(const char* text);
__declspec(dllimport) void __stdcall SetLastError(u32 code);
__declspec(dllimport) u32 __stdcall GetLastError(void);
__declspec(dllimport) int __stdcall NotProvided(int a, int b);   /* kernel32's: its arguments would stay on the stack */
__declspec(dllimport) int __cdecl MissingCrt(int a, int b);      /* the C runtime's: returns leaving them, as cdecl does */
__declspec(dllimport) int __stdcall ByOrdinal(void);

__declspec(dllexport) char trace[16];
__declspec(dllexport) const char* greeting = "hello, mod";   /* an absolute address: relocated */
static u32 traced;

static void note(char c) { if (traced < sizeof trace - 1) trace[traced++] = c; }

__declspec(dllexport) int __cdecl greetingLength(void) { return lstrlenA(greeting); }

__declspec(dllexport) u32 __cdecl roundTripError(u32 code) {
    SetLastError(code);
    return GetLastError();
}

__declspec(dllexport) int __cdecl callMissing(void) { return NotProvided(1, 2); }
__declspec(dllexport) int __cdecl callMissingCrt(void) { return MissingCrt(1, 2); }
__declspec(dllexport) int __cdecl callOrdinal(void) { return ByOrdinal(); }

#ifdef TLS
static void __stdcall tlsCallback(void* base, u32 reason, void* reserved) {
    (void)base; (void)reserved;
    note(reason == 1 ? 'T' : 't');
}
__declspec(dllexport) u32 tlsIndex = 0xFFFF;
static void (__stdcall* const tlsCallbacks[])(void*, u32, void*) = {tlsCallback, 0};
static char tlsTemplate[4] = "tls";   /* each thread's block: these 4 bytes, then 8 zero bytes */
const u32 _tls_used[6] = {(u32)tlsTemplate, (u32)(tlsTemplate + 4), (u32)&tlsIndex, (u32)tlsCallbacks, 8, 0};
#endif

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base; (void)reserved;
    note(reason == 1 ? 'M' : 'm');
#ifdef FAIL_MAIN
    return 0;
#else
    return 1;
#endif
}
