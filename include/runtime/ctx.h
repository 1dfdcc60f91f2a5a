// Guest CPU context, guest memory and their inline operations.
// Compiled by the runtime and, freestanding (no standard headers), by the game module.
#pragma once
#include "abi.h"

namespace rt {

using u8 = __UINT8_TYPE__;
using u16 = __UINT16_TYPE__;
using u32 = __UINT32_TYPE__;
using u64 = __UINT64_TYPE__;
using s8 = __INT8_TYPE__;
using s16 = __INT16_TYPE__;
using s32 = __INT32_TYPE__;
using s64 = __INT64_TYPE__;

inline constexpr u32 kMem1Size = 0x01800000;     // main memory, at physical 0
inline constexpr u32 kLockedCache = 0x01800000;  // host offset of the 16 KiB locked cache (guest 0xE0000000)
inline constexpr u32 kHostMemSize = 0x02000000;  // host buffer holding guest memory
inline constexpr u32 kHostMemMask = kHostMemSize - 1;

// Guest memory base. The runtime and the module each keep their own copy.
extern u8* g_mem;

struct Ctx;
using GuestFn = void (*)(Ctx&);
using HleFn = void (*)(Ctx&);
using PatchFn = bool (*)(Ctx&);

// Module-owned words that translated code touches all the time. The runtime reaches
// them through pointers, which point at runtime words until a module is loaded.
#if defined(ZPRX_GAME_DLL)
extern volatile u32 g_irqPending;
extern bool g_traceOn;
extern u32 g_relBase[256][32];
inline bool irqPendingNow() { return g_irqPending != 0; }
inline bool traceOnNow() { return g_traceOn; }
#else
extern volatile u32* g_irqPendingPtr;
extern bool* g_traceOnPtr;
extern u32 (*g_relBasePtr)[32];
inline bool irqPendingNow() { return *g_irqPendingPtr != 0; }
inline bool traceOnNow() { return *g_traceOnPtr; }
#endif

RT_API u32 mmio_rd(u32 a, u32 size);
RT_API void mmio_wr(u32 a, u32 v, u32 size);
RT_API void service_irq(Ctx& c);
RT_API void trace_enter(u32 addr, Ctx& c);
[[noreturn]] RT_API void fatal(const char* fmt, ...);
RT_API double hostFma(double a, double b, double c);
// Runs an overridden guest function; the override check of every translated function calls it.
RT_API void runOverride(Ctx& c, u32 slot);

// ---- guest memory ----

inline u8* hostp(u32 a) {
    if (__builtin_expect((a >> 28) == 0xE, 0)) return g_mem + (kLockedCache | (a & 0x3FFF));
    return g_mem + (a & kHostMemMask);
}
inline bool is_mmio(u32 a) { return (a >> 24) == 0xCC; }

inline u32 bswap32(u32 v) { return __builtin_bswap32(v); }
inline u16 bswap16(u16 v) { return __builtin_bswap16(v); }
inline u64 bits64(double v) { return __builtin_bit_cast(u64, v); }
inline double dbl(u64 v) { return __builtin_bit_cast(double, v); }
inline u32 bits32(float v) { return __builtin_bit_cast(u32, v); }
inline float flt(u32 v) { return __builtin_bit_cast(float, v); }

// Guest memory is read and written bytewise through a byte type of its own. The compiler
// merges the bytes into one access and a byte swap, and, because the type is not a character
// type, knows that a guest store changes no context field and not the memory base: translated
// code keeps guest registers in host registers across its stores.
enum class GuestByte : u8 {};
inline u32 guestByte(const u8* p, u32 i) { return static_cast<u32>(reinterpret_cast<const GuestByte*>(p)[i]); }
inline void setGuestByte(u8* p, u32 i, u32 v) { reinterpret_cast<GuestByte*>(p)[i] = static_cast<GuestByte>(v & 0xFF); }

inline u32 rd32(u32 a) {
    if (__builtin_expect(is_mmio(a), 0)) return mmio_rd(a, 4);
    const u8* p = hostp(a);
    return guestByte(p, 0) << 24 | guestByte(p, 1) << 16 | guestByte(p, 2) << 8 | guestByte(p, 3);
}
inline u32 rd16(u32 a) {
    if (__builtin_expect(is_mmio(a), 0)) return mmio_rd(a, 2);
    const u8* p = hostp(a);
    return guestByte(p, 0) << 8 | guestByte(p, 1);
}
inline u32 rd8(u32 a) {
    if (__builtin_expect(is_mmio(a), 0)) return mmio_rd(a, 1);
    return guestByte(hostp(a), 0);
}
inline void wr32(u32 a, u32 v) {
    if (__builtin_expect(is_mmio(a), 0)) return mmio_wr(a, v, 4);
    u8* p = hostp(a);
    setGuestByte(p, 0, v >> 24);
    setGuestByte(p, 1, v >> 16);
    setGuestByte(p, 2, v >> 8);
    setGuestByte(p, 3, v);
}
inline void wr16(u32 a, u32 v) {
    if (__builtin_expect(is_mmio(a), 0)) return mmio_wr(a, v & 0xFFFF, 2);
    u8* p = hostp(a);
    setGuestByte(p, 0, v >> 8);
    setGuestByte(p, 1, v);
}
inline void wr8(u32 a, u32 v) {
    if (__builtin_expect(is_mmio(a), 0)) return mmio_wr(a, v & 0xFF, 1);
    setGuestByte(hostp(a), 0, v);
}
inline double rdf32(u32 a) { return flt(rd32(a)); }
inline double rdf64(u32 a) {
    u64 hi = rd32(a);
    u64 lo = rd32(a + 4);
    return dbl(hi << 32 | lo);
}
inline void wrf32(u32 a, double v) { wr32(a, bits32(static_cast<float>(v))); }
inline void wrf64(u32 a, double v) {
    u64 b = bits64(v);
    wr32(a, static_cast<u32>(b >> 32));
    wr32(a + 4, static_cast<u32>(b));
}

// High-adjusted and low halves of a relocated address: ha16(v) + lo16s(v) == v.
inline u32 ha16(u32 v) { return (v + 0x8000) & 0xFFFF0000u; }
inline u32 lo16s(u32 v) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(v & 0xFFFF))); }

// ---- the guest PowerPC context ----

struct Ctx {
    u32 r[32] = {};
    double f[32] = {};     // FPRs; paired-single slot 0
    double ps1[32] = {};   // paired-single slot 1
    u8 cr[8] = {};         // one field a byte, low nibble: LT 8, GT 4, EQ 2, SO 1
    u32 lr = 0;
    u32 ctr = 0;
    u32 ca = 0;
    u32 so = 0;
    u32 ov = 0;
    u32 fpscr = 0;
    u32 gqr[8] = {};
    u32 msr = 0x8000;      // EE
    u32 spr[1024] = {};    // every other SPR by number; spr[1] holds XER's byte count
    void* thread = nullptr;

    // condition register and XER
    u32 crbit(u32 n) const { return (cr[n >> 2] >> (3 - (n & 3))) & 1; }
    void setCrbit(u32 n, u32 v) {
        u8 m = static_cast<u8>(1u << (3 - (n & 3)));
        cr[n >> 2] = static_cast<u8>(v ? (cr[n >> 2] | m) : (cr[n >> 2] & ~m));
    }
    void cmps(u32 f, s32 a, s32 b) { cr[f] = static_cast<u8>((a < b ? 8 : a > b ? 4 : 2) | so); }
    void cmpu(u32 f, u32 a, u32 b) { cr[f] = static_cast<u8>((a < b ? 8 : a > b ? 4 : 2) | so); }
    void rc0(u32 v) { cmps(0, static_cast<s32>(v), 0); }
    void rc1() { cr[1] = static_cast<u8>(fpscr >> 28); }
    void fcmp(u32 f, double a, double b) {
        u32 v = (a != a || b != b) ? 1 : a < b ? 8 : a > b ? 4 : 2;
        cr[f] = static_cast<u8>(v);
        fpscr = (fpscr & ~0xF000u) | (v << 12);
    }
    u32 getCr() const {
        u32 v = 0;
        for (u32 i = 0; i < 8; ++i) v |= static_cast<u32>(cr[i] & 0xF) << (28 - 4 * i);
        return v;
    }
    void mtcrf(u32 crm, u32 v) {
        for (u32 i = 0; i < 8; ++i)
            if (crm & (0x80u >> i)) cr[i] = static_cast<u8>((v >> (28 - 4 * i)) & 0xF);
    }
    u32 getXer() const { return so << 31 | ov << 30 | ca << 29 | (spr[1] & 0x7F); }
    void setXer(u32 v) {
        so = (v >> 31) & 1;
        ov = (v >> 30) & 1;
        ca = (v >> 29) & 1;
        spr[1] = v & 0x7F;
    }

    // integer operations
    static u32 rotl(u32 v, u32 n) {
        n &= 31;
        return (v << n) | (v >> ((32 - n) & 31));
    }
    static u32 cntlzw(u32 v) { return v ? static_cast<u32>(__builtin_clz(v)) : 32; }
    static u32 divw(u32 a, u32 b) {
        if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu))
            return (static_cast<s32>(a) < 0 && b == 0) ? 0xFFFFFFFFu : 0;
        return static_cast<u32>(static_cast<s32>(a) / static_cast<s32>(b));
    }
    static u32 divwu(u32 a, u32 b) { return b ? a / b : 0; }
    static u32 mulhw(u32 a, u32 b) {
        return static_cast<u32>(static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b)) >> 32);
    }
    static u32 mulhwu(u32 a, u32 b) { return static_cast<u32>((static_cast<u64>(a) * b) >> 32); }
    u32 addCarry(u32 a, u32 b, u32 cin) {
        u64 s = static_cast<u64>(a) + b + cin;
        ca = static_cast<u32>(s >> 32) & 1;
        return static_cast<u32>(s);
    }
    u32 sraw(u32 s, u32 sh) {
        sh &= 0x3F;
        bool neg = static_cast<s32>(s) < 0;
        if (sh >= 32) {
            ca = neg ? 1 : 0;
            return neg ? 0xFFFFFFFFu : 0;
        }
        if (sh == 0) {
            ca = 0;
            return s;
        }
        ca = (neg && (s & ((1u << sh) - 1)) != 0) ? 1 : 0;
        return static_cast<u32>(static_cast<s32>(s) >> sh);
    }
    static u32 slw(u32 s, u32 sh) { return (sh & 0x20) ? 0 : s << (sh & 31); }
    static u32 srw(u32 s, u32 sh) { return (sh & 0x20) ? 0 : s >> (sh & 31); }

    // floating-point operations
    static double rs(double v) { return static_cast<double>(static_cast<float>(v)); }
    static u32 fctiw(double v, bool truncate) {
        if (v != v) return 0x80000000u;
        if (v >= 2147483647.0) return 0x7FFFFFFFu;
        if (v <= -2147483648.0) return 0x80000000u;
        if (!truncate) {
            // Round to nearest even in the default rounding mode, without a library call.
            const double k = 4503599627370496.0;
            v = v >= 0 ? (v + k) - k : (v - k) + k;
        }
        return static_cast<u32>(static_cast<s32>(v));
    }
    static double fres(double v) { return static_cast<double>(1.0f / static_cast<float>(v)); }
    static double frsqrte(double v) { return 1.0 / __builtin_sqrt(v); }
    static double fsel(double a, double c, double b) { return a >= 0.0 ? c : b; }

    // control
    void enter(u32 addr) {
        if (__builtin_expect(traceOnNow(), 0)) trace_enter(addr, *this);
    }
    void poll() {
        if (__builtin_expect(irqPendingNow(), 0)) service_irq(*this);
    }
    void dcbz(u32 ea) {
        ea &= ~31u;
        if (is_mmio(ea)) return;
        __builtin_memset(hostp(ea), 0, 32);
    }

    // served by the runtime
    RT_API void call(u32 addr);
    RT_API u32 mfspr(u32 n);
    RT_API void mtspr(u32 n, u32 v);
    RT_API void mtmsr(u32 v);
    RT_API void psqLoad(u32 reg, u32 addr, bool one, u32 gqrIndex);
    RT_API void psqStore(u32 reg, u32 addr, bool one, u32 gqrIndex);
    RT_API void lswi(u32 reg, u32 addr, u32 n);
    RT_API void stswi(u32 reg, u32 addr, u32 n);
    RT_API void syscall();
    RT_API void trap(u32 addr);
    [[noreturn]] RT_API void unimplemented(u32 addr, u32 insn);
    RT_API u32 timebaseLo();
    RT_API u32 timebaseHi();
};

}  // namespace rt
