// A game module in the recompiler's style: tables and a few guest functions that make the
// compiler call the glue's library functions. Arguments in r3.., results in r3.
#include "ctx.h"
#include "modules.h"

namespace rt {

static void* ptr(u32 a) { return hostp(a); }

// memmove(r3 dest, r4 src, r5 n); named, with hook 0, entered as the recompiler enters hooked functions
void f_80003100_orig(Ctx& c) { __builtin_memmove(ptr(c.r[3]), ptr(c.r[4]), c.r[5]); }
void f_80003100(Ctx& c) {
    if (g_fnEntry[0]) [[unlikely]] return enterFunction(c, 0x80003100u, 0u, 0, f_80003100_orig);
    f_80003100_orig(c);
}
// r3 = memcmp(r3, r4, r5)
void f_80003200(Ctx& c) { c.r[3] = static_cast<u32>(__builtin_memcmp(ptr(c.r[3]), ptr(c.r[4]), c.r[5])); }
// memset(r3, r4, r5); memcpy(r6, r3, r5)
void f_80003300(Ctx& c) {
    __builtin_memset(ptr(c.r[3]), static_cast<int>(c.r[4]), c.r[5]);
    __builtin_memcpy(ptr(c.r[6]), ptr(c.r[3]), c.r[5]);
}
// f1 = sqrt(f1); f2 = fma(f2, f3, f4) through the library, f5 = fma(f5, f6, f7) inline,
// f8 = fma(f8, f9, f10) rounded once to single
void f_80003400(Ctx& c) {
    c.f[1] = __builtin_sqrt(c.f[1]);
    c.f[2] = __builtin_fma(c.f[2], c.f[3], c.f[4]);
    c.f[5] = fusedMulAdd(c.f[5], c.f[6], c.f[7]);
    c.f[8] = fusedMulAddSingle(c.f[8], c.f[9], c.f[10]);
}
// r3 = big-endian word at r4 (through a hardware register when r4 is one), then 16-bit store of r5 at r6;
// unnamed, entered as the recompiler enters functions
void f_80003500(Ctx& c) {
    if (g_fnEntry[4]) [[unlikely]] {
        if (enterFunction(c, 0x80003500u, 4u, -1)) return;
    }
    c.r[3] = rd32(c.r[4]);
    wr16(c.r[6], c.r[5]);
}

// r3 = whether a flag of the slots from r4 on that the mask r6:r5 selects is set (one read for
// the leaf calls of a run)
void f_80003600(Ctx& c) { c.r[3] = leafEntriesFlagged(c.r[4], u64{c.r[6]} << 32 | c.r[5]); }

extern const FuncEntry kDolFuncs[] = {
    {0x80003100, f_80003100, 0x80003100, 0x80003200},
    {0x80003200, f_80003200, 0x80003200, 0x80003300},
    {0x80003300, f_80003300, 0x80003300, 0x80003400},
    {0x80003400, f_80003400, 0x80003400, 0x80003500},
    {0x80003500, f_80003500, 0x80003500, 0x80003600},
    {0x80003600, f_80003600, 0x80003600, 0x80003700},
};
extern const u32 kDolFuncCount = 6;
extern const NameEntry kDolNames[] = {{0x80003100, "memmoveTest"}};
extern const u32 kDolNameCount = 1;
extern const HookEntry kHookTable[] = {{"memmoveTest", 0x80003100, f_80003100_orig}};
extern const u32 kHookCount = 1;
HleFn g_hooks[1];
extern const RelModuleCode kRelModules[] = {{7, "a.rel", kDolFuncs, 0, 6}};
extern const u32 kRelModuleCount = 1;
extern const u32 kFnSlotCount = 6;
u8 g_fnEntry[6 + 7];  // with the seven bytes past the last slot that the recompiler gives a table
PatchFn g_patchPoints[1];
extern const u32 kPatchPointAddrs[] = {0};
extern const u32 kPatchPointCount = 0;

}  // namespace rt
