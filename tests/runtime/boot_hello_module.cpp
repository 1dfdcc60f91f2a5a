// The game module of tests/guest/hello.c, written by hand the way the recompiler writes one
// (boot_guest_code.h lists the words it translates).
#include "ctx.h"
#include "modules.h"

namespace rt {

void f_80003118(Ctx& c);
void f_80003118_orig(Ctx& c);
void f_8000311C(Ctx& c);
void f_8000311C_orig(Ctx& c);
void f_80003120(Ctx& c);

// _start main.dol 0x80003100-0x80003118
void f_80003100(Ctx& c) {
    c.enter(0x80003100u);
    // The index is the function's row in kDolFuncs. An override replaces the whole body, so the
    // test stands before any guest register changes.
    if (g_fnOverride[0]) [[unlikely]] {
        runOverride(c, 0u);
        return;
    }
    c.r[1] = 0x80040000u;
    // The stack top becomes 0x800431C0. Adding 0xFFFFFFF0 next wraps around to subtract 16, so the
    // first frame sits at 0x800431B0 and holds a zero that ends the back chain.
    c.r[1] = c.r[1] + 0x31C0u;
    c.r[0] = 0x0u;
    { u32 ea = c.r[1] + 0xFFFFFFF0u; wr32(ea, c.r[0]); c.r[1] = ea; }
    // The link register gets the address after the guest call at 0x80003110, as the guest
    // instruction would leave it.
    c.lr = 0x80003114u; f_80003120(c);
L_80003114:;
    { c.poll(); goto L_80003114; }
}

// OSReport main.dol 0x80003118-0x8000311C
void f_80003118(Ctx& c) {
    c.enter(0x80003118u);
    // The hook is tested only here and the override only in the _orig half, so a hook that calls
    // the original still reaches an override.
    if (HleFn h = g_hooks[0]) [[unlikely]] {
        h(c);
        return;
    }
    f_80003118_orig(c);
}
void f_80003118_orig(Ctx& c) {
    if (g_fnOverride[1]) [[unlikely]] {
        runOverride(c, 1u);
        return;
    }
    return;
}

// OSResetSystem main.dol 0x8000311C-0x80003120
void f_8000311C(Ctx& c) {
    c.enter(0x8000311Cu);
    if (HleFn h = g_hooks[1]) [[unlikely]] {
        h(c);
        return;
    }
    f_8000311C_orig(c);
}
void f_8000311C_orig(Ctx& c) {
    if (g_fnOverride[2]) [[unlikely]] {
        runOverride(c, 2u);
        return;
    }
L_8000311C:;
    { c.poll(); goto L_8000311C; }
}

// main main.dol 0x80003120-0x80003170
void f_80003120(Ctx& c) {
    c.enter(0x80003120u);
    if (g_fnOverride[3]) [[unlikely]] {
        runOverride(c, 3u);
        return;
    }
    c.r[9] = 0x80000000u;
    { u32 ea = c.r[1] + 0xFFFFFFF0u; wr32(ea, c.r[1]); c.r[1] = ea; }
    c.r[4] = rd32(c.r[9] + 0x31A0u);
    c.r[3] = 0x80000000u;
    // Saved before the calls below overwrite the link register.
    c.r[0] = c.lr;
    c.r[9] = 0x80040000u;
    c.r[3] = c.r[3] + 0x3180u;
    // 0x14 is this 16-byte frame plus 4, the link register save word in the caller's frame.
    wr32(c.r[1] + 0x14u, c.r[0]);
    wr32(c.r[9] + 0x31C4u, c.r[4]);
    // A clear CR bit 6 tells a variadic callee that no floating-point arguments are in registers.
    c.setCrbit(6u, 0u);
    c.lr = 0x8000314Cu; f_80003118(c);
    c.r[3] = 0x0u;
    c.r[5] = 0x0u;
    c.r[4] = 0x0u;
    c.lr = 0x8000315Cu; f_8000311C(c);
    // Reached only when a hook or an override of OSResetSystem returns, as the original loops
    // forever.
    c.r[0] = rd32(c.r[1] + 0x14u);
    c.r[3] = 0x0u;
    c.r[1] = c.r[1] + 0x10u;
    c.lr = c.r[0];
    return;
}

// Const objects have internal linkage in C++ by default; extern makes these tables visible to
// other units.
extern const FuncEntry kDolFuncs[] = {
    {0x80003100, f_80003100, 0x80003100, 0x80003118},
    {0x80003118, f_80003118, 0x80003118, 0x8000311C},
    {0x8000311C, f_8000311C, 0x8000311C, 0x80003120},
    {0x80003120, f_80003120, 0x80003120, 0x80003170},
};
extern const u32 kDolFuncCount = 4;
extern const NameEntry kDolNames[] = {
    {0x80003100, "_start"}, {0x80003118, "OSReport"}, {0x8000311C, "OSResetSystem"}, {0x80003120, "main"},
};
extern const u32 kDolNameCount = 4;
// Row order gives the index into g_hooks.
extern const HookEntry kHookTable[] = {
    {"OSReport", 0x80003118, f_80003118_orig},
    {"OSResetSystem", 0x8000311C, f_8000311C_orig},
};
extern const u32 kHookCount = 2;
HleFn g_hooks[2];
// An array cannot have zero length, so a filler row stands here and the count of 0 keeps it out of
// use.
extern const RelModuleCode kRelModules[] = {{0, nullptr, nullptr, 0, 0}};
extern const u32 kRelModuleCount = 0;
extern const u32 kFnSlotCount = 4;
u8 g_fnOverride[4];
PatchFn g_patchPoints[1];
extern const u32 kPatchPointAddrs[] = {0};
extern const u32 kPatchPointCount = 0;

}  // namespace rt
