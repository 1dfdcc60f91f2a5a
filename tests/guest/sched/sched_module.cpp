// A game module written by hand the way the recompiler writes one, for the scheduler and
// interrupt tests: loops that poll on their back edges, msr and OS-call paths that enable
// external interrupts, deep and tail-calling recursion that ends in OSExitThread, and the
// SDK functions whose host handlers run the translated original.
#include "ctx.h"
#include "modules.h"

namespace rt {

void f_80004800(Ctx& c);
void f_80004810(Ctx& c);
void f_80004830(Ctx& c);

// Guest words the fixtures share with the tests.
//   0x80005000  interrupt log: count, then the interrupt numbers
//   0x80005100  OSUnlink's SDK body runs

// spin: r3 stop word, r4 counter; loops until the stop word is non-zero
void f_80004000(Ctx& c) {
    if (g_fnEntry[0]) [[unlikely]] {
        if (enterFunction(c, 0x80004000u, 0u, -1)) return;
    }
L_80004000:;
    c.r[5] = rd32(c.r[4] + 0x0u);
    c.r[5] = c.r[5] + 0x1u;
    wr32(c.r[4] + 0x0u, c.r[5]);
    c.r[0] = rd32(c.r[3] + 0x0u);
    c.cmps(0, s32(c.r[0]), s32(0x0u));
    if (c.crbit(2)) { c.poll(); goto L_80004000; }
    return;
}

// spinFor: r3 iterations
void f_80004040(Ctx& c) {
    if (g_fnEntry[1]) [[unlikely]] {
        if (enterFunction(c, 0x80004040u, 1u, -1)) return;
    }
L_80004040:;
    c.r[3] = c.r[3] + 0xFFFFFFFFu;
    c.rc0(c.r[3]);
    if (!c.crbit(2)) { c.poll(); goto L_80004040; }
    return;
}

// enableByMtmsr: r4 word; sets EE with mtmsr, then r3 = the word
void f_80004080(Ctx& c) {
    if (g_fnEntry[2]) [[unlikely]] {
        if (enterFunction(c, 0x80004080u, 2u, -1)) return;
    }
    c.r[0] = c.msr;
    c.r[0] = c.r[0] | 0x8000u;
    c.mtmsr(c.r[0]);
    c.r[3] = rd32(c.r[4] + 0x0u);
    return;
}

// enableByOS: r4 word; OSEnableInterrupts, then r3 = the word
void f_800040C0(Ctx& c) {
    if (g_fnEntry[3]) [[unlikely]] {
        if (enterFunction(c, 0x800040C0u, 3u, -1)) return;
    }
    c.r[0] = c.lr;
    { u32 ea = c.r[1] + 0xFFFFFFF0u; wr32(ea, c.r[1]); c.r[1] = ea; }
    wr32(c.r[1] + 0x14u, c.r[0]);
    wr32(c.r[1] + 0xCu, c.r[31]);
    c.r[31] = c.r[4];
    c.lr = 0x800040DCu; f_80004800(c);
    c.r[3] = rd32(c.r[31] + 0x0u);
    c.r[31] = rd32(c.r[1] + 0xCu);
    c.r[0] = rd32(c.r[1] + 0x14u);
    c.r[1] = c.r[1] + 0x10u;
    c.lr = c.r[0];
    return;
}

// restoreByOS: r3 level, r4 word; OSRestoreInterrupts(r3), then r3 = the word
void f_80004100(Ctx& c) {
    if (g_fnEntry[4]) [[unlikely]] {
        if (enterFunction(c, 0x80004100u, 4u, -1)) return;
    }
    c.r[0] = c.lr;
    { u32 ea = c.r[1] + 0xFFFFFFF0u; wr32(ea, c.r[1]); c.r[1] = ea; }
    wr32(c.r[1] + 0x14u, c.r[0]);
    wr32(c.r[1] + 0xCu, c.r[31]);
    c.r[31] = c.r[4];
    c.lr = 0x8000411Cu; f_80004810(c);
    c.r[3] = rd32(c.r[31] + 0x0u);
    c.r[31] = rd32(c.r[1] + 0xCu);
    c.r[0] = rd32(c.r[1] + 0x14u);
    c.r[1] = c.r[1] + 0x10u;
    c.lr = c.r[0];
    return;
}

// irqHandler: r3 interrupt number, appended to the interrupt log
void f_80004140(Ctx& c) {
    if (g_fnEntry[5]) [[unlikely]] {
        if (enterFunction(c, 0x80004140u, 5u, -1)) return;
    }
    c.r[6] = 0x80000000u;
    c.r[6] = c.r[6] + 0x5000u;
    c.r[5] = rd32(c.r[6] + 0x0u);
    c.r[7] = c.r[5] << 2;
    c.r[7] = c.r[7] + c.r[6];
    wr32(c.r[7] + 0x4u, c.r[3]);
    c.r[5] = c.r[5] + 0x1u;
    wr32(c.r[6] + 0x0u, c.r[5]);
    return;
}

// recurse: r3 depth, r4 bottom function; keeps a frame at every level
void f_80004300(Ctx& c) {
    if (g_fnEntry[6]) [[unlikely]] {
        if (enterFunction(c, 0x80004300u, 6u, -1)) return;
    }
    c.r[0] = c.lr;
    { u32 ea = c.r[1] + 0xFFFFFFF0u; wr32(ea, c.r[1]); c.r[1] = ea; }
    wr32(c.r[1] + 0x14u, c.r[0]);
    c.cmps(0, s32(c.r[3]), s32(0x0u));
    if (!c.crbit(2)) goto L_8000432C;
    c.ctr = c.r[4];
    c.lr = 0x80004328u; c.call(c.ctr);
    goto L_80004334;
L_8000432C:;
    c.r[3] = c.r[3] + 0xFFFFFFFFu;
    c.lr = 0x80004334u; f_80004300(c);
L_80004334:;
    c.r[0] = rd32(c.r[1] + 0x14u);
    c.r[1] = c.r[1] + 0x10u;
    c.lr = c.r[0];
    return;
}

// tailRecurse: r3 depth, r4 bottom function; every level branches on without a frame
void f_80004380(Ctx& c) {
    if (g_fnEntry[7]) [[unlikely]] {
        if (enterFunction(c, 0x80004380u, 7u, -1)) return;
    }
    c.cmps(0, s32(c.r[3]), s32(0x0u));
    if (!c.crbit(2)) goto L_80004394;
    c.ctr = c.r[4];
    c.call(c.ctr); return;
L_80004394:;
    c.r[3] = c.r[3] + 0xFFFFFFFFu;
    f_80004380(c); return;
}

// exitWith: OSExitThread(r5)
void f_80004400(Ctx& c) {
    if (g_fnEntry[8]) [[unlikely]] {
        if (enterFunction(c, 0x80004400u, 8u, -1)) return;
    }
    c.r[3] = c.r[5];
    f_80004830(c); return;
}

// threadEntry: r3 = 0 recurses with frames, else by tail calls, 50 deep; exits with 0x77
void f_80004440(Ctx& c) {
    if (g_fnEntry[9]) [[unlikely]] {
        if (enterFunction(c, 0x80004440u, 9u, -1)) return;
    }
    c.r[0] = c.lr;
    { u32 ea = c.r[1] + 0xFFFFFFF0u; wr32(ea, c.r[1]); c.r[1] = ea; }
    wr32(c.r[1] + 0x14u, c.r[0]);
    c.r[4] = 0x80000000u;
    c.r[4] = c.r[4] + 0x4400u;
    c.r[5] = 0x77u;
    c.cmps(0, s32(c.r[3]), s32(0x0u));
    c.r[3] = 0x32u;
    if (!c.crbit(2)) goto L_80004474;
    c.lr = 0x80004470u; f_80004300(c);
    goto L_80004478;
L_80004474:;
    c.lr = 0x80004478u; f_80004380(c);
L_80004478:;
    c.r[0] = rd32(c.r[1] + 0x14u);
    c.r[1] = c.r[1] + 0x10u;
    c.lr = c.r[0];
    return;
}

// ---- SDK functions with host handlers ----

#define SDK_STUB(addr, slot, hook)                                                                 \
    void f_##addr##_orig(Ctx& c);                                                                  \
    void f_##addr(Ctx& c) {                                                                        \
        if (g_fnEntry[slot]) [[unlikely]] return enterFunction(c, 0x##addr##u, slot, hook, f_##addr##_orig); \
        f_##addr##_orig(c);                                                                        \
    }

SDK_STUB(80004800, 10, 0)   // OSEnableInterrupts
SDK_STUB(80004810, 11, 1)   // OSRestoreInterrupts
SDK_STUB(80004820, 12, 2)   // OSDisableInterrupts
SDK_STUB(80004830, 13, 3)   // OSExitThread
SDK_STUB(80004840, 14, 4)   // OSLink
SDK_STUB(80004880, 15, 5)   // OSUnlink
SDK_STUB(800048C0, 16, 6)   // __OSThreadInit
SDK_STUB(80004900, 17, 7)   // OSSetArenaHi
SDK_STUB(80004910, 18, 8)   // OSInitAlloc
SDK_STUB(80004920, 19, 9)   // OSCreateHeap

void f_80004800_orig(Ctx&) {}
void f_80004810_orig(Ctx&) {}
void f_80004820_orig(Ctx&) {}
void f_80004830_orig(Ctx&) {}

// OSLink: r3 module header. Fails (r3 = 0) when the word at +0x20 is set; else turns the
// section table's offset and each non-zero section offset into addresses from the header.
void f_80004840_orig(Ctx& c) {
    c.r[0] = rd32(c.r[3] + 0x20u);
    c.cmps(0, s32(c.r[0]), s32(0x0u));
    if (!c.crbit(2)) goto L_80004878;
    c.r[5] = rd32(c.r[3] + 0xCu);
    c.r[6] = rd32(c.r[3] + 0x10u);
    c.r[6] = c.r[6] + c.r[3];
    wr32(c.r[3] + 0x10u, c.r[6]);
    c.cmps(0, s32(c.r[5]), s32(0x0u));
    if (c.crbit(2)) goto L_80004870;
    c.ctr = c.r[5];
L_80004858:;
    c.r[7] = rd32(c.r[6] + 0x0u);
    c.cmps(0, s32(c.r[7]), s32(0x0u));
    if (c.crbit(2)) goto L_80004868;
    c.r[7] = c.r[7] + c.r[3];
    wr32(c.r[6] + 0x0u, c.r[7]);
L_80004868:;
    c.r[6] = c.r[6] + 0x8u;
    c.ctr--;
    if (c.ctr != 0) { c.poll(); goto L_80004858; }
L_80004870:;
    c.r[3] = 0x1u;
    return;
L_80004878:;
    c.r[3] = 0x0u;
    return;
}

// OSUnlink: counts its runs, r3 = 1
void f_80004880_orig(Ctx& c) {
    c.r[5] = 0x80000000u;
    c.r[5] = c.r[5] + 0x5100u;
    c.r[6] = rd32(c.r[5] + 0x0u);
    c.r[6] = c.r[6] + 0x1u;
    wr32(c.r[5] + 0x0u, c.r[6]);
    c.r[3] = 0x1u;
    return;
}

// __OSThreadInit: the boot thread's record at 0x80100000, priority 16
void f_800048C0_orig(Ctx& c) {
    c.r[3] = 0x80100000u;
    c.r[4] = 0x10u;
    wr32(c.r[3] + 0x2D0u, c.r[4]);
    wr32(c.r[3] + 0x2D4u, c.r[4]);
    c.r[5] = 0x80000000u;
    wr32(c.r[5] + 0xE4u, c.r[3]);
    return;
}

void f_80004900_orig(Ctx&) {}
void f_80004910_orig(Ctx&) {}
// OSCreateHeap: heap 3
void f_80004920_orig(Ctx& c) { c.r[3] = 0x3u; }

// ---- REL modules 80 (the event module) and 9 (32 sections) ----
void m80_01000000(Ctx& c) {
    if (g_fnEntry[20]) [[unlikely]] {
        if (enterFunction(c, g_relBase[80][1] + 0x0u, 20u, -1)) return;
    }
    c.r[3] = 0x50u;
}
void m9_1F000010(Ctx& c) {
    if (g_fnEntry[21]) [[unlikely]] {
        if (enterFunction(c, g_relBase[9][31] + 0x10u, 21u, -1)) return;
    }
    c.r[3] = 0x9u;
}

extern const FuncEntry kDolFuncs[] = {
    {0x80004000, f_80004000, 0x80004000, 0x80004040}, {0x80004040, f_80004040, 0x80004040, 0x80004080},
    {0x80004080, f_80004080, 0x80004080, 0x800040C0}, {0x800040C0, f_800040C0, 0x800040C0, 0x80004100},
    {0x80004100, f_80004100, 0x80004100, 0x80004140}, {0x80004140, f_80004140, 0x80004140, 0x80004300},
    {0x80004300, f_80004300, 0x80004300, 0x80004380}, {0x80004380, f_80004380, 0x80004380, 0x80004400},
    {0x80004400, f_80004400, 0x80004400, 0x80004440}, {0x80004440, f_80004440, 0x80004440, 0x80004800},
    {0x80004800, f_80004800, 0x80004800, 0x80004810}, {0x80004810, f_80004810, 0x80004810, 0x80004820},
    {0x80004820, f_80004820, 0x80004820, 0x80004830}, {0x80004830, f_80004830, 0x80004830, 0x80004840},
    {0x80004840, f_80004840, 0x80004840, 0x80004880}, {0x80004880, f_80004880, 0x80004880, 0x800048C0},
    {0x800048C0, f_800048C0, 0x800048C0, 0x80004900}, {0x80004900, f_80004900, 0x80004900, 0x80004910},
    {0x80004910, f_80004910, 0x80004910, 0x80004920}, {0x80004920, f_80004920, 0x80004920, 0x80004940},
};
extern const u32 kDolFuncCount = 20;
extern const NameEntry kDolNames[] = {
    {0x80004000, "spin"}, {0x80004800, "OSEnableInterrupts"}, {0x80004810, "OSRestoreInterrupts"},
    {0x80004820, "OSDisableInterrupts"}, {0x80004830, "OSExitThread"}, {0x80004840, "OSLink"},
    {0x80004880, "OSUnlink"}, {0x800048C0, "__OSThreadInit"}, {0x80004900, "OSSetArenaHi"},
    {0x80004910, "OSInitAlloc"}, {0x80004920, "OSCreateHeap"}, {0x80004940, "OSGetSoundMode"},
};
extern const u32 kDolNameCount = 12;
extern const HookEntry kHookTable[] = {
    {"OSEnableInterrupts", 0x80004800, f_80004800_orig}, {"OSRestoreInterrupts", 0x80004810, f_80004810_orig},
    {"OSDisableInterrupts", 0x80004820, f_80004820_orig}, {"OSExitThread", 0x80004830, f_80004830_orig},
    {"OSLink", 0x80004840, f_80004840_orig},           {"OSUnlink", 0x80004880, f_80004880_orig},
    {"__OSThreadInit", 0x800048C0, f_800048C0_orig},    {"OSSetArenaHi", 0x80004900, f_80004900_orig},
    {"OSInitAlloc", 0x80004910, f_80004910_orig},       {"OSCreateHeap", 0x80004920, f_80004920_orig},
};
extern const u32 kHookCount = 10;
HleFn g_hooks[10];
extern const FuncEntry kRel80[] = {{1u << 24 | 0x0, m80_01000000, 1u << 24 | 0x0, 1u << 24 | 0x10}};
extern const FuncEntry kRel9[] = {{31u << 24 | 0x10, m9_1F000010, 31u << 24 | 0x10, 31u << 24 | 0x20}};
extern const RelModuleCode kRelModules[] = {{80, "event.rel", kRel80, 1, 20}, {9, "wide.rel", kRel9, 1, 21}};
extern const u32 kRelModuleCount = 2;
extern const u32 kFnSlotCount = 22;
u8 g_fnEntry[22];
PatchFn g_patchPoints[1];
extern const u32 kPatchPointAddrs[] = {0};
extern const u32 kPatchPointCount = 0;

}  // namespace rt
