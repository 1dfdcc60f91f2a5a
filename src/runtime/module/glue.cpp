// The game module's own unit: the module-owned state, the entry point the runtime calls,
// and the few library functions a compiler may call on its own (the module links no C library).
#include "runtime/ctx.h"
#include "runtime/host_cpu.h"
#include "runtime/modules.h"

namespace rt {

u8* g_mem = nullptr;
volatile u32 g_irqPending = 0;
bool g_traceOn = false;
u32 g_relBase[256][32] = {};
GxPipe g_gxPipe = {};
bool g_hostFma = false;

static GameModule s_module;

}  // namespace rt

// Filled when asked for, not at load: the counts live in other units and the module runs
// no static constructors.
RT_MODULE_EXPORT rt::GameModule* zprx_game_module() {
#if defined(ZPRX_MODULE_X86_64_V3)
    // The translated code needs x86-64 level 3; this unit is built for any processor, so on
    // another it refuses the load (the launcher then builds the module again).
    if (!rt::hostRunsX86_64v3()) return nullptr;
#endif
    rt::GameModule& m = rt::s_module;
    rt::g_hostFma = rt::hostHasFma();
    m.abi = rt::kGameAbi;
    m.dolFuncs = rt::kDolFuncs;
    m.dolFuncCount = rt::kDolFuncCount;
    m.dolNames = rt::kDolNames;
    m.dolNameCount = rt::kDolNameCount;
    m.hookTable = rt::kHookTable;
    m.hookCount = rt::kHookCount;
    m.hooks = rt::g_hooks;
    m.relModules = rt::kRelModules;
    m.relModuleCount = rt::kRelModuleCount;
    m.fnSlotCount = rt::kFnSlotCount;
    m.fnEntry = rt::g_fnEntry;
    m.patchPoints = rt::g_patchPoints;
    m.patchPointAddrs = rt::kPatchPointAddrs;
    m.patchPointCount = rt::kPatchPointCount;
    m.mem = &rt::g_mem;
    m.irqPending = &rt::g_irqPending;
    m.traceOn = &rt::g_traceOn;
    m.relBase = rt::g_relBase;
    m.gxPipe = &rt::g_gxPipe;
    return &m;
}

using size_t = __SIZE_TYPE__;

extern "C" {

void* memcpy(void* d, const void* s, size_t n) {
    void* ret = d;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return ret;
}

void* memmove(void* d, const void* s, size_t n) {
    auto* dp = static_cast<unsigned char*>(d);
    auto* sp = static_cast<const unsigned char*>(s);
    if (dp <= sp || dp >= sp + n) return memcpy(d, s, n);
    // The destination overlaps above the source: copy backwards from the last byte.
    unsigned char* dl = dp + n - 1;
    const unsigned char* sl = sp + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(dl), "+S"(sl), "+c"(n) : : "memory");
    return d;
}

void* memset(void* d, int v, size_t n) {
    void* ret = d;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(v) : "memory");
    return ret;
}

int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

double fma(double a, double b, double c) { return rt::hostFma(a, b, c); }

double sqrt(double v) {
    asm("sqrtsd %1, %0" : "=x"(v) : "x"(v));
    return v;
}

#if defined(_WIN32)
int _fltused = 0;

// Stack probe for frames larger than a page (Windows x64 convention: size in rax, only the
// flags may change). Touches one word a page downwards from the caller's stack pointer, then
// the frame's lowest word, so the guard page grows the stack in order.
__attribute__((naked)) void __chkstk() {
    asm volatile(
        "pushq %rcx\n\t"
        "pushq %rax\n\t"
        "leaq 24(%rsp), %rcx\n\t"
        "cmpq $0x1000, %rax\n\t"
        "jb 2f\n"
        "1:\n\t"
        "subq $0x1000, %rcx\n\t"
        "testq %rcx, (%rcx)\n\t"
        "subq $0x1000, %rax\n\t"
        "cmpq $0x1000, %rax\n\t"
        "ja 1b\n"
        "2:\n\t"
        "subq %rax, %rcx\n\t"
        "testq %rcx, (%rcx)\n\t"
        "popq %rax\n\t"
        "popq %rcx\n\t"
        "retq");
}
#endif

}  // extern "C"
