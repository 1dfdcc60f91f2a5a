// The tables a game module hands the runtime, and the record that carries them.
#pragma once
#include "ctx.h"

namespace rt {

struct FuncEntry {
    u32 addr;     // entry address (section-relative in REL rows)
    GuestFn fn;
    u32 body;     // the function runs [body, end); body < addr for an alias entry
    u32 end;
};

struct NameEntry {
    u32 addr;
    const char* name;
};

struct HookEntry {
    const char* name;  // may be null
    u32 addr;
    GuestFn orig;      // the translated body
};

struct RelModuleCode {
    u32 id;
    const char* file;
    const FuncEntry* funcs;
    u32 count;
    u32 slotBase;      // override slot of funcs[0]
};

struct GameModule {
    u32 abi;
    const FuncEntry* dolFuncs;
    u32 dolFuncCount;
    const NameEntry* dolNames;
    u32 dolNameCount;
    const HookEntry* hookTable;
    u32 hookCount;
    HleFn* hooks;                 // filled by the runtime
    const RelModuleCode* relModules;
    u32 relModuleCount;
    u32 fnSlotCount;
    u8* fnEntry;                  // entry flags a slot (kEntryOverride ...)
    PatchFn* patchPoints;
    const u32* patchPointAddrs;
    u32 patchPointCount;
    u8** mem;
    volatile u32* irqPending;
    bool* traceOn;
    u32 (*relBase)[32];
    GxPipe* gxPipe;
};

RT_API HleFn hleLookup(const char* name);
[[noreturn]] RT_API void hleMissing(const char* name, u32 addr, Ctx& c);

#if defined(ZPRX_GAME_DLL)
// Emitted by the recompiler into the generated units.
extern const FuncEntry kDolFuncs[];
extern const u32 kDolFuncCount;
extern const NameEntry kDolNames[];
extern const u32 kDolNameCount;
extern const HookEntry kHookTable[];
extern const u32 kHookCount;
extern const RelModuleCode kRelModules[];
extern const u32 kRelModuleCount;
extern const u32 kFnSlotCount;
extern PatchFn g_patchPoints[];
extern const u32 kPatchPointAddrs[];
extern const u32 kPatchPointCount;
#endif

}  // namespace rt
