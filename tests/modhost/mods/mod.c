/* A controlled mod of the PC release's interface: a ZPRModInfo record and an Init export,
   built in variants (VERSION, RECORD_INIT, PATCH_LISTS, HUGE_ROW, PATCH_INIT, FAULT, EXIT_THREAD,
   LOOP, THREAD). Init notes its arguments in exported words and says hello through
   OutputDebugStringA. */
typedef unsigned int u32;

__declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);
__declspec(dllimport) u32 __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) u32 __stdcall CreateThread(void* attributes, u32 stackSize, u32(__stdcall* start)(void*),
                                                 void* parameter, u32 flags, u32* id);
__declspec(dllimport) void __stdcall ExitThread(u32 code);
__declspec(dllimport) void __stdcall Sleep(u32 ms);

#ifndef VERSION
#define VERSION 1
#endif

__declspec(dllexport) const char* initFolder;
__declspec(dllexport) const u32* initHelpers;
/* Stays -1 until Init runs, so an Init that was never called can be told from one called with
   index 0. */
__declspec(dllexport) int initIndex = -1;
__declspec(dllexport) u32 initCalls;
__declspec(dllexport) u32 recordInitCalls;
__declspec(dllexport) u32 mainModule;
__declspec(dllexport) volatile u32 threadRan;

static const unsigned char kNewBytes[3] = {0x90, 0x91, 0x92};
#ifdef HUGE_ROW
/* The row has the same address and source as the ordinary one, but its count of 0xFFFFFFFF runs
   far past the 3 bytes of kNewBytes. */
static const u32 kBytePatches[] = {0x00402000, (u32)kNewBytes, 0xFFFFFFFF};
#else
/* A row is the address to patch, the address of the new bytes and their count; 3 is the size of
   kNewBytes. */
static const u32 kBytePatches[] = {0x00402000, (u32)kNewBytes, 3};
#endif
static const u32 kJumps[] = {0x00401000, 0x10001000};
static const u32 kPointers[] = {0x00403000, 0x12345678};

static void __cdecl recordInit(const char* folder, const u32* helpers, int index) {
    (void)folder; (void)helpers; (void)index;
    ++recordInitCalls;
}

/* Ten words: version, init function, then four pairs of list address and row count (2 + 4 * 2).
   Casting pointers to u32 in a constant needs a 32-bit target. */
__declspec(dllexport) const u32 ZPRModInfo[10] = {
    VERSION, (u32)recordInit,
#ifdef PATCH_LISTS
    (u32)kBytePatches, 1, (u32)kJumps, 1, 0, 0, (u32)kPointers, 1,
#else
    0, 5, 0, 0, 0, 0, 0, 0,   /* a count without an address: skipped */
#endif
};

static u32 __stdcall threadBody(void* parameter) {
    (void)parameter;
    threadRan = 1;
    OutputDebugStringA("the refused mod's thread ran");
    return 0;
}

#ifndef RECORD_INIT
/* Left out under RECORD_INIT, so that recordInit, reached through the record, is then the one init
   function. */
__declspec(dllexport) void __cdecl Init(const char* folder, const u32* helpers, int index) {
    initFolder = folder;
    initHelpers = helpers;
    initIndex = index;
    /* The arguments and the count are stored before the variant steps below, so they can be read
       even when Init never returns. */
    ++initCalls;
    mainModule = GetModuleHandleA(0);
    OutputDebugStringA("hello from the mod");
#ifdef THREAD
    /* Flags of 0 start the thread at once; threadRan shows whether its body was reached. */
    CreateThread(0, 0, threadBody, 0, 0, 0);
#endif
#ifdef PATCH_INIT
    volatile unsigned char* pc = (volatile unsigned char*)0x00500000;
    /* Writes 0x40 to 0x44 at 0x00500000 to 0x00500004; volatile keeps the compiler from dropping
       or merging the stores. */
    for (int k = 0; k < 5; ++k) pc[k] = (unsigned char)(0x40 + k);
#endif
#ifdef FAULT
    __asm__ volatile("ud2");
#endif
#ifdef EXIT_THREAD
    ExitThread(7);
#endif
#ifdef LOOP
    for (;;) __asm__ volatile("");
#endif
}
#endif

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
