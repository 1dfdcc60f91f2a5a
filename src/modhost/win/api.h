// The API registry: the native handlers that answer mods' imports of Windows, the C runtime
// and the C++ runtime, by function name, and the calling convention every handler keeps.
#pragma once
#include <span>

#include "modhost/x86/cpu.h"
#include "modhost/x86/memory.h"

namespace mh {

using Handler = void (*)(Cpu&);
using HandlerWithArg = void (*)(Cpu&, u32);

struct ApiRow {
    const char* name;
    Handler handler;
};

// Functions of kernel32, user32 and d3dx9; of the C runtime; of the C++ runtime (decorated).
extern const std::span<const ApiRow> kWin32Api, kCrtApi, kCxxApi;

// Builds the registry from the three tables; later rows win. Safe to call from several threads.
void apiRegistryInit();
// The handler registered for name (exact bytes), or null. The DLL name is not consulted: a
// function resolves to the same handler whichever DLL the import names.
Handler apiLookup(const char* dll, const char* name);

// The native handler convention. On entry esp points at the return address of the mod's call;
// argument i (from 1) is the word at esp + 4 * i.
inline u32 arg(const Cpu& c, int i) { return c.memory->rd32(c.esp + 4 * static_cast<u32>(i)); }
inline u64 arg64(const Cpu& c, int i) { return c.memory->rd64(c.esp + 4 * static_cast<u32>(i)); }
// A C runtime function returns leaving its arguments to the caller.
inline void returnCdecl(Cpu& c, u32 result) {
    c.eax = result;
    c.eip = c.memory->rd32(c.esp);
    c.esp += 4;
}
// A Win32 function removes its argument words as it returns.
inline void returnStdcall(Cpu& c, u32 result, u32 words) {
    returnCdecl(c, result);
    c.esp += 4 * words;
}
// A floating-point result goes onto the x87 stack; a few compiler helpers take their operand
// off it.
inline void fpuPush(Cpu& c, double v) {
    c.fpuTop = (c.fpuTop - 1) & 7;
    c.st[c.fpuTop] = v;
    c.fpuEmpty &= static_cast<u8>(~(1u << c.fpuTop));
}
inline double fpuPop(Cpu& c) {
    const double v = c.st[c.fpuTop];
    c.fpuEmpty |= static_cast<u8>(1u << c.fpuTop);
    c.fpuTop = (c.fpuTop + 1) & 7;
    return v;
}
inline void returnCdecl64(Cpu& c, u64 result) {
    c.edx = static_cast<u32>(result >> 32);
    returnCdecl(c, static_cast<u32>(result));
}

}  // namespace mh
