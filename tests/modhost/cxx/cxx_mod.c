/* A controlled mod that reaches the C++ runtime as compiled C++ does: the decorated names of
   msvcp140.dll and the entries of vcruntime140.dll through import libraries of those names. */
typedef unsigned int u32;

struct ExceptionText {
    const char* text;
    unsigned char owns;
};

/* The decorated names hold '?' and '@', which only a quoted symbol spells: these two are read
   from their import address table entries. */
extern void(__cdecl* const xBadAlloc)(void) __asm__("\"__imp_?_Xbad_alloc@std@@YAXXZ\"");
extern void(__cdecl* const xOutOfRange)(const char*) __asm__("\"__imp_?_Xout_of_range@std@@YAXPBD@Z\"");
__declspec(dllimport) void __cdecl _CxxThrowException(void* object, void* info);
__declspec(dllimport) void __cdecl __std_exception_copy(const struct ExceptionText* from, struct ExceptionText* to);
__declspec(dllimport) void __cdecl __std_exception_destroy(struct ExceptionText* record);
__declspec(dllimport) int __cdecl __CxxFrameHandler3(void);
__declspec(dllimport) void __stdcall RaiseException(u32 code, u32 flags, u32 count, const u32* arguments);

__declspec(dllexport) void __cdecl outOfRange(const char* text) { xOutOfRange(text); }
__declspec(dllexport) void __cdecl badAlloc(void) { xBadAlloc(); }
__declspec(dllexport) void __cdecl throwObject(void) {
    static int object = 5;
    _CxxThrowException(&object, 0);
}

__declspec(dllexport) void __cdecl copyText(const struct ExceptionText* from, struct ExceptionText* to) {
    __std_exception_copy(from, to);
}
__declspec(dllexport) void __cdecl destroyText(struct ExceptionText* record) { __std_exception_destroy(record); }

/* An SEH frame whose handler is the runtime's, as the compiler's C++ frames are; then a raise. */
__declspec(dllexport) void __cdecl raiseInCxxFrame(void) {
    struct { void* next; void* handler; } frame;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(frame.next));
    frame.handler = (void*)__CxxFrameHandler3;
    __asm__ volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    RaiseException(0xE06D7363, 1, 0, 0);
    __asm__ volatile("movl %0, %%fs:0" : : "r"(frame.next) : "memory");
}

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
