// Guest CPU context, guest memory and their inline operations.
// Compiled by the runtime and, freestanding (no standard headers), by the game module.
#pragma once
#include "abi.h"

// In the module, everything declared here that the runtime does not export is the module's
// own: translated code then reaches the module-owned words (entry flags, memory base, pending
// interrupts) straight from the instruction pointer instead of through the global offset table.
#if defined(ZPRX_GAME_DLL) && !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif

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
//
// The write-gather pipe is one of them: a store to it appends its bytes at `at`, the end of
// the GX translator's unparsed input, while the store ends before `wake`. The runtime sets
// `wake` to where the translator must see the bytes (the end of the command it waits for, or
// its buffer's end), and to null while each store must go through mmio_wr (a display list
// being recorded, a frame at its bound). The store that reaches `wake` appends too (`wake`
// lies at least four bytes before the buffer's end) and hands the input up to its end to the
// translator through `reached`. With no command waiting, `command` is `at` and `wake` the
// byte after it: a store that begins a command it cannot complete appends and moves `wake` to
// the command's end, or as near as `limit` (the last `wake` the buffer has room for).
struct GxPipe {
    u8* at;
    u8* wake;
    u8* command;
    u8* limit;
    void (*reached)(u8* end);
};
#if defined(ZPRX_GAME_DLL)
extern volatile u32 g_irqPending;
extern bool g_traceOn;
extern u32 g_relBase[256][32];
extern GxPipe g_gxPipe;
extern bool g_hostFma;  // the host runs fused multiply-add instructions (found by the module's entry)
inline bool irqPendingNow() { return g_irqPending != 0; }
inline bool traceOnNow() { return g_traceOn; }
inline GxPipe& gxPipe() { return g_gxPipe; }
#else
extern volatile u32* g_irqPendingPtr;
extern bool* g_traceOnPtr;
extern u32 (*g_relBasePtr)[32];
extern GxPipe* g_gxPipePtr;
inline bool irqPendingNow() { return *g_irqPendingPtr != 0; }
inline bool traceOnNow() { return *g_traceOnPtr; }
inline GxPipe& gxPipe() { return *g_gxPipePtr; }
#endif

RT_API u32 mmio_rd(u32 a, u32 size);
RT_API void mmio_wr(u32 a, u32 v, u32 size);
RT_API void service_irq(Ctx& c);
RT_API void trace_enter(u32 addr, Ctx& c);
[[noreturn]] RT_API void fatal(const char* fmt, ...);
RT_API double hostFma(double a, double b, double c);
// Runs an overridden guest function; the entry of every translated function calls it.
RT_API void runOverride(Ctx& c, u32 slot);

// Entry flags of a function's slot, one byte a slot (GameModule::fnEntry). A translated function
// tests its byte once on entry and takes enterFunction when any flag is set.
inline constexpr u8 kEntryOverride = 1;  // an override or the interpreter runs the function
inline constexpr u8 kEntryHook = 2;      // a host function replaces it (its g_hooks entry)
inline constexpr u8 kEntryTrace = 4;     // its entry is traced (main.dol's functions)

#if defined(ZPRX_GAME_DLL)
extern u8 g_fnEntry[];
extern HleFn g_hooks[];
// The entry of a translated function whose slot has a flag set: the trace, then its hook (hook:
// its index in g_hooks, or -1) or its override. True when one of them has run the call.
[[gnu::cold, gnu::noinline]] inline bool enterFunction(Ctx& c, u32 addr, u32 slot, int hook) {
    const u8 flags = g_fnEntry[slot];
    if (flags & kEntryTrace) trace_enter(addr, c);
    if (hook >= 0)
        if (const HleFn h = g_hooks[hook]) {
            h(c);
            return true;
        }
    if (flags & kEntryOverride) {
        runOverride(c, slot);
        return true;
    }
    return false;
}
// The entry-flag test at a call of a leaf translated into its caller, whose unlikely way does
// not come back (leaf_calls.h): the byte is read anew at every call. Otherwise the compiler
// takes the first call's outcome for the calls after it, and with the tests between them gone
// it may merge their guest stores into one wider store, which the write watch and a hardware
// register would see as one write.
inline bool leafEntryFlagged(u32 slot) { return *static_cast<volatile const u8*>(&g_fnEntry[slot]) != 0; }
// The same for the leaf calls of a run that one test stands for: whether any flag of the slots
// from `first` whose bytes `mask` selects (slot first + n is byte n, the lowest first) is set,
// in one read of eight bytes. The table has seven bytes past its last slot for it.
inline bool leafEntriesFlagged(u32 first, u64 mask) {
    using UnalignedU64 = u64 __attribute__((aligned(1)));
    const u8* at = &g_fnEntry[first];
    return (*static_cast<volatile const UnalignedU64*>(static_cast<const volatile void*>(at)) & mask) != 0;
}
// The same for a hooked function, whose body is a function of its own: runs the body when
// neither its hook nor an override has run the call. A tail call, so the function's entry
// keeps no frame.
[[gnu::cold, gnu::noinline]] inline void enterFunction(Ctx& c, u32 addr, u32 slot, int hook, GuestFn body) {
    if (!enterFunction(c, addr, slot, hook)) body(c);
}
#endif

// ---- guest memory ----

// The byte of the buffer itself (its first view) that guest address a shows: runtime code
// measures what follows it against kHostMemSize.
inline u8* hostp(u32 a) {
    if (__builtin_expect((a >> 28) == 0xE, 0)) return g_mem + (kLockedCache | (a & 0x3FFF));
    return g_mem + (a & kHostMemMask);
}
inline bool is_mmio(u32 a) { return (a >> 24) == 0xCC; }
// The write-gather pipe, 0xCC008000 to 0xCC008007 (the register window repeats every 64 KiB).
inline bool is_pipe(u32 a) { return (a & 0xFF00FFF8u) == 0xCC008000u; }

inline u32 bswap32(u32 v) { return __builtin_bswap32(v); }
inline u16 bswap16(u16 v) { return __builtin_bswap16(v); }
inline u64 bswap64(u64 v) { return __builtin_bswap64(v); }
inline u64 bits64(double v) { return __builtin_bit_cast(u64, v); }
inline double dbl(u64 v) { return __builtin_bit_cast(double, v); }
inline u32 bits32(float v) { return __builtin_bit_cast(u32, v); }
inline float flt(u32 v) { return __builtin_bit_cast(float, v); }
// Two floats or doubles as one host vector: a quantized pair converts in one instruction, and
// the compiler can work on both slots of a paired-single register at once. Element 0 is the
// low half, which for an 8-byte guest value is its second word.
typedef float FloatPair __attribute__((vector_size(8)));
typedef double DoublePair __attribute__((vector_size(16)));

// Guest memory is read and written through types of its own. Because they are not character
// types and not u32, the compiler knows that a guest store changes no context field and not
// the memory base: translated code keeps guest registers in host registers across its stores.
// A 16-, 32- or 64-bit access is one unaligned host access and a byte swap.
enum class GuestByte : u8 {};
enum class GuestHalf : u16 {};
enum class GuestWord : u32 {};
enum class GuestDword : u64 {};
typedef GuestHalf UnalignedGuestHalf __attribute__((aligned(1)));
typedef GuestWord UnalignedGuestWord __attribute__((aligned(1)));
typedef GuestDword UnalignedGuestDword __attribute__((aligned(1)));
inline u32 guestByte(const u8* p, u32 i) { return static_cast<u32>(reinterpret_cast<const GuestByte*>(p)[i]); }
inline void setGuestByte(u8* p, u32 i, u32 v) { reinterpret_cast<GuestByte*>(p)[i] = static_cast<GuestByte>(v & 0xFF); }
inline u32 guestHalf(const u8* p) { return bswap16(static_cast<u16>(*reinterpret_cast<const UnalignedGuestHalf*>(p))); }
inline u32 guestWord(const u8* p) { return bswap32(static_cast<u32>(*reinterpret_cast<const UnalignedGuestWord*>(p))); }
inline void setGuestHalf(u8* p, u32 v) { *reinterpret_cast<UnalignedGuestHalf*>(p) = static_cast<GuestHalf>(bswap16(static_cast<u16>(v))); }
inline void setGuestWord(u8* p, u32 v) { *reinterpret_cast<UnalignedGuestWord*>(p) = static_cast<GuestWord>(bswap32(v)); }
inline u64 guestDword(const u8* p) { return bswap64(static_cast<u64>(*reinterpret_cast<const UnalignedGuestDword*>(p))); }
inline void setGuestDword(u8* p, u64 v) { *reinterpret_cast<UnalignedGuestDword*>(p) = static_cast<GuestDword>(bswap64(v)); }
// The double of the eight bytes at p. With SSSE3 they go straight into a vector register and
// are swapped there: swapped in a general register, each double would take a transfer from a
// general to a vector register, of which hosts make one a cycle, and a loop of double loads
// (the float kernel's pairwise forces) waits for those, where the shuffle units take two.
inline double guestDouble(const u8* p) {
#if defined(__SSSE3__)
    typedef u64 DwordVector __attribute__((vector_size(16)));
    typedef u8 ByteVector __attribute__((vector_size(16)));
    DwordVector v = {static_cast<u64>(*reinterpret_cast<const UnalignedGuestDword*>(p)), 0};
    __asm__("" : "+x"(v));
    const ByteVector b = __builtin_bit_cast(ByteVector, v);
    return __builtin_bit_cast(DoublePair, __builtin_shufflevector(b, b, 7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15))[0];
#else
    return dbl(guestDword(p));
#endif
}
// The double of the eight bytes at p, read as two four-byte host loads: the guest builds
// doubles from two word stores to a stack slot (every integer to float conversion does), and
// a host load of eight bytes right after two four-byte stores to them waits for both stores
// to reach the cache, where a load of four bytes takes its store's value at once. The empty
// asm keeps the compiler from merging the two loads. With SSE4.1 both go into one vector
// register, swapped there: one instruction more than a single load (vmovd, vpinsrd, vpshufb).
inline double guestDoubleOfWords(const u8* p) {
#if defined(__SSE4_1__)
    typedef u32 WordVector __attribute__((vector_size(16)));
    typedef u8 ByteVector __attribute__((vector_size(16)));
    auto word = [](const u8* q) { return static_cast<u32>(*reinterpret_cast<const UnalignedGuestWord*>(q)); };
    WordVector v = {word(p), 0, 0, 0};
    __asm__("" : "+x"(v));
    v[1] = word(p + 4);
    const ByteVector b = __builtin_bit_cast(ByteVector, v);
    return __builtin_bit_cast(DoublePair, __builtin_shufflevector(b, b, 7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15))[0];
#else
    u32 low = guestWord(p + 4);
    __asm__("" : "+r"(low));
    return dbl(static_cast<u64>(guestWord(p)) << 32 | low);
#endif
}

// Hardware registers (0xCC000000) and the locked cache (0xE0000000) are the only regions at or
// above kRareRegions: every access makes one unsigned compare, and those regions take the
// out-of-line paths below. The accessors take the address widened to 64 bits: a guest address,
// or a base register plus a displacement formed without the guest's 32-bit wrap (displaced), so
// that the accesses off one base share its widened value and each compares it with a constant.
// Such a sum below 0 or past 2^32 also fails the compare, and the rare path takes the wrapped
// guest address.
inline constexpr u32 kRareRegions = 0xCC000000u;
inline bool is_rare(u64 a) { return __builtin_expect(a >= kRareRegions, 0); }
inline u64 displaced(u32 base, u32 offset) { return u64{base} + static_cast<u64>(static_cast<s64>(static_cast<s32>(offset))); }
// An address whose eight bytes all lie below the rare regions: one host access at mainp(a)
// reads or writes them as two word accesses would, aligned or not, since the views of the
// buffer follow each other without a gap and the guard tail repeats the buffer's start after
// the last one (rt::mapGuestMemory). One compare of the address itself, which stays in the
// register that the access uses.
inline bool is_main8(u64 a) { return __builtin_expect(a <= kRareRegions - 8, 1); }

// The cold paths of guest accesses keep every general register of their caller (clang's
// preserve_most convention, which the module's compiler has): a loop with such an access keeps
// its values in host registers instead of saving the caller-saved ones around a call that
// hardly ever runs. Not preserve_all: clang 16 ends such a function with vzeroupper after
// restoring the vector registers, which clears the upper halves of the caller's YMM values
// (guest registers packed into vectors came back as zeros). They return nothing: the
// convention also restores the return register, so a value comes back through memory.
// They take the accessor's widened address and wrap it to the guest's 32 bits themselves: the
// widening then has a use on both ways of the access's test and stays beside the sum that
// forms the address, where the host's 32-bit add already zero-extends. With the guest address
// as the call's argument, the widening's only use would be the common way's host access, the
// compiler would move it there, away from the add, and spend a register move on it.
#if defined(__clang__) && defined(__x86_64__)
#define ZPRX_COLD_PATH [[gnu::cold, gnu::noinline]] __attribute__((preserve_most))
#else
#define ZPRX_COLD_PATH [[gnu::cold, gnu::noinline]]
#endif

ZPRX_COLD_PATH inline void readRare(u64 widened, u32 size, u32* value) {
    const u32 a = static_cast<u32>(widened);
    if (is_mmio(a)) {
        *value = mmio_rd(a, size);
        return;
    }
    const u8* p = hostp(a);
    *value = size == 4 ? guestWord(p) : size == 2 ? guestHalf(p) : guestByte(p, 0);
}
inline u32 rdRare(u64 a, u32 size) {
    u32 value;
    readRare(a, size, &value);
    return value;
}
// A store of the value's low size bytes into the pipe's buffer, most significant first, as one
// four-byte store (`wake` leaves room for it); false when the store must take mmio_wr.
template <u32 size>
inline bool pipeAppend(GxPipe& pipe, u32 v) {
    u8* at = pipe.at;
    using Address = __UINTPTR_TYPE__;
    if (reinterpret_cast<Address>(at) + size >= reinterpret_cast<Address>(pipe.wake)) return false;
    setGuestWord(at, v << (32 - 8 * size));
    pipe.at = at + size;
    return true;
}
// The size of the GX command whose first n (1 to 4) bytes `bytes` holds, the first in its top
// byte, as far as they tell it: its least size where they lack its count. 0 where they may
// hold the whole command: a one-byte or unknown command, or a draw whose header they hold (the
// size of its vertices is the translator's). Inlined into the pipe's cold path, where a
// compiler that optimises cold code for size would otherwise call it.
[[gnu::always_inline]] inline u32 gxCommandSize(u32 bytes, u32 n) {
    const u32 op = bytes >> 24;
    switch (op) {
        case 0x08: return 6;   // CP load
        case 0x10: return n >= 3 ? 5 + 4 * ((bytes >> 8 & 0xFFFF) + 1) : 9;   // XF load of count + 1 words
        case 0x20: case 0x28: case 0x30: case 0x38: return 5;   // indexed XF loads
        case 0x40: return 9;   // display-list call
        case 0x61: return 5;   // BP load
        default: return op >= 0x80 && op < 0xC0 && n < 3 ? 3 : 0;   // a draw's header
    }
}
// A pipe store that did not append: while the pipe is open it appends all the same and either
// begins a command the pipe sizes (one it cannot complete: the pipe then waits for the
// command's end) or hands the input to the translator, a tail call; while it is closed it takes
// mmio_wr. Not on the accesses' cold-path convention: a command's start makes no call, so it
// saves no registers (the convention's frame cost the recompiled pipe a tenth of its time).
template <u32 size>
[[gnu::cold, gnu::noinline]] inline void writePipe(u32 a, u32 v) {
    GxPipe& pipe = gxPipe();
    u8* at = pipe.at;
    if (!pipe.wake) {
        if constexpr (size < 4) v &= (1u << 8 * size) - 1;
        return mmio_wr(a, v, size);
    }
    const u32 bytes = v << (32 - 8 * size);
    setGuestWord(at, bytes);
    if (at == pipe.command) {
        if (const u32 total = gxCommandSize(bytes, size); total > size) {
            pipe.at = at + size;
            pipe.command = nullptr;
            using Address = __UINTPTR_TYPE__;
            pipe.wake = reinterpret_cast<Address>(pipe.limit) - reinterpret_cast<Address>(at) < total ? pipe.limit
                                                                                                       : at + total;
            return;
        }
    }
    pipe.reached(at + size);
}
// One function for each size: a pipe store takes the fewest instructions.
template <u32 size>
ZPRX_COLD_PATH inline void wrRare(u64 widened, u32 v) {
    const u32 a = static_cast<u32>(widened);
    if (is_pipe(a)) {
        if (pipeAppend<size>(gxPipe(), v)) return;
        return writePipe<size>(a, v);
    }
    if (is_mmio(a)) {
        if constexpr (size < 4) v &= (1u << 8 * size) - 1;
        return mmio_wr(a, v, size);
    }
    u8* p = hostp(a);
    if constexpr (size == 4) setGuestWord(p, v);
    else if constexpr (size == 2) setGuestHalf(p, v);
    else setGuestByte(p, 0, v);
}
// After a pipe store's call, the pipe's record is read again: every way into the next pipe
// store then carries its position and wake, which stay in registers from one pipe store to
// the next (a reload after each store's write of them waits for that write). The empty asm
// is what uses the reads; with an output it is known to touch no memory, so the compiler
// keeps the values across it.
inline void seePipe(u32& value) {
    const GxPipe& pipe = gxPipe();
    __asm__("" : "+r"(value) : "r"(pipe.at), "r"(pipe.wake));
}
// A store at or above the rare regions. Game code writes its GX commands through the pipe's
// constant address: where the compiler knows the address is the pipe's, the store appends in
// place, without a call.
template <u32 size>
inline void storeRare(u64 widened, u32 v) {
    const u32 a = static_cast<u32>(widened);
    if (!__builtin_constant_p(a) || !is_pipe(a)) return wrRare<size>(widened, v);
    if (pipeAppend<size>(gxPipe(), v)) return;
    writePipe<size>(a, v);
    seePipe(v);
}

// The base as a translated function holds it: taken from base + 2^31 through an empty asm the
// compiler cannot see through. A guest address the compiler knows as a constant of main
// memory's mirrors (0x80000000 and up) plus a small offset then becomes one host access with
// a 32-bit displacement from that register; from the base itself the constant would not fit
// the displacement and would be loaded into a register first.
inline u8* heldBase(u8* base) {
    u8* middle = base + 0x80000000u;
    __asm__("" : "+r"(middle));
    return middle - 0x80000000u;
}

// The accessors over a memory base: translated functions hold the base in a local. The base
// starts a reservation of the 4 GiB address space with the buffer mapped at every 32 MiB step
// below kRareRegions (rt::mapGuestMemory), so an address below them needs no mask.
struct GuestMemory {
    u8* base;
    u8* mainp(u64 a) const { return base + a; }
    u32 rd32(u64 a) const { return is_rare(a) ? rdRare(a, 4) : guestWord(mainp(a)); }
    u32 rd16(u64 a) const { return is_rare(a) ? rdRare(a, 2) : guestHalf(mainp(a)); }
    u32 rd8(u64 a) const { return is_rare(a) ? rdRare(a, 1) : guestByte(mainp(a), 0); }
    void wr32(u64 a, u32 v) const {
        if (is_rare(a)) return storeRare<4>(a, v);
        setGuestWord(mainp(a), v);
    }
    void wr16(u64 a, u32 v) const {
        if (is_rare(a)) return storeRare<2>(a, v);
        setGuestHalf(mainp(a), v);
    }
    void wr8(u64 a, u32 v) const {
        if (is_rare(a)) return storeRare<1>(a, v);
        setGuestByte(mainp(a), 0, v);
    }
    // Eight bytes as one access where is_main8 holds, else as two words in address order, out
    // of line: the common access falls through with no jump over the other way.
    u64 rd64(u64 a) const {
        if (is_main8(a)) return guestDword(mainp(a));
        u64 value;
        readWords(base, u32(a), &value);
        return value;
    }
    void wr64(u64 a, u64 v) const {
        if (is_main8(a)) return setGuestDword(mainp(a), v);
        writeWords(base, a, v);
    }
    // The other way of rd64 and wr64, on a cold path like the rare regions' (so a value comes
    // back through memory). The store's takes the widened address, as the rare regions'
    // paths do; the load's the guest address: with the widened one, the paired kernel's
    // double loads took 4.5% more host instructions.
    ZPRX_COLD_PATH static void readWords(u8* base, u32 a, u64* value) {
        const GuestMemory m{base};
        const u64 hi = m.rd32(a);
        *value = hi << 32 | m.rd32(a + 4);
    }
    ZPRX_COLD_PATH static void writeWords(u8* base, u64 widened, u64 v) {
        const GuestMemory m{base};
        const u32 a = static_cast<u32>(widened);
        m.wr32(a, static_cast<u32>(v >> 32));
        m.wr32(a + 4, static_cast<u32>(v));
    }
    // The length bytes from r not wholly below the rare regions: then each access of a run
    // through r1 that they hold takes its own test, otherwise none of them (frame_runs.h). One
    // compare of r with a constant, the length being one.
    static bool spanIsRare(u32 r, u32 length) { return __builtin_expect(r > kRareRegions - length, 0); }
    // A frame made by stwu r1,d(r1) at r1 (d negative), with its caller's back chain and lr's
    // word above it, not wholly below the rare regions (or wrapping past 0): the span of its
    // bytes from the new r1, with the compare on the widened sum (as spanIsRare's compare of
    // the new r1 itself it cost the virtual kernel 1.8%, from the compiler's allocation).
    static bool frameIsRare(u32 r1, u32 d) { return is_rare(u64{r1 + d} + (0u - d) + 7); }
    // A stack pointer at least kStackReach above 0 and below the rare regions: every address
    // from it within kStackReach either way is plain memory. A function tests its r1 once so
    // before it makes its frame and leaves on the other way (leaf_calls.h); the compiler then
    // proves false, and drops, the test of each access through r1 and through the pointers
    // formed from it with a displacement, while r1 holds that value.
    static constexpr u32 kStackReach = 0x10000u;
    static bool stackIsPlain(u32 r1) { return r1 - kStackReach < kRareRegions - 2 * kStackReach; }
    // At r's host address plus the displacement, which the run's stores share: as the sum of
    // the memory base and each displaced address, that base would take a register of its own,
    // and loops after the prologue would take their constant guest addresses from it too,
    // without the displacement folded into each access.
    u8* frameAt(u32 r, u32 d) const { return mainp(r) + static_cast<s32>(d); }
    // The stores of such a run's straight way: each one host store, after which the compiler
    // barrier keeps the next from being merged with it into one wider store.
    static void frameStored() { __asm__ volatile("" ::: "memory"); }
    void wr32Main(u32 r, u32 d, u32 v) const { setGuestWord(frameAt(r, d), v), frameStored(); }
    void wr16Main(u32 r, u32 d, u32 v) const { setGuestHalf(frameAt(r, d), v), frameStored(); }
    void wr8Main(u32 r, u32 d, u32 v) const { setGuestByte(frameAt(r, d), 0, v), frameStored(); }
    void wrf32Main(u32 r, u32 d, double v) const { wr32Main(r, d, bits32(static_cast<float>(v))); }
    void wrf64Main(u32 r, u32 d, double v) const { setGuestDword(frameAt(r, d), bits64(v)), frameStored(); }
    // Its loads: each one host load at its displaced address, as rd32 and the like load.
    u32 rd32Main(u32 r, u32 d) const { return guestWord(mainp(displaced(r, d))); }
    u32 rd16Main(u32 r, u32 d) const { return guestHalf(mainp(displaced(r, d))); }
    u32 rd8Main(u32 r, u32 d) const { return guestByte(mainp(displaced(r, d)), 0); }
    double rdf32Main(u32 r, u32 d) const { return flt(rd32Main(r, d)); }
    double rdf64Main(u32 r, u32 d) const { return guestDouble(mainp(displaced(r, d))); }
    double rdf64OfWordsMain(u32 r, u32 d) const { return guestDoubleOfWords(mainp(displaced(r, d))); }

    double rdf32(u64 a) const { return flt(rd32(a)); }
    double rdf64(u64 a) const { return is_main8(a) ? guestDouble(mainp(a)) : dbl(rd64(a)); }
    // rdf64 of a stack slot, where the double was likely just stored as two words.
    double rdf64OfWords(u64 a) const {
        if (!is_main8(a)) return dbl(rd64(a));
        return guestDoubleOfWords(mainp(a));
    }
    void wrf32(u64 a, double v) const { wr32(a, bits32(static_cast<float>(v))); }
    void wrf64(u64 a, double v) const { wr64(a, bits64(v)); }

    // The same at a base register plus a displacement: "c.rd32(c.r[1], 0x8u)".
    u32 rd32(u32 r, u32 d) const { return rd32(displaced(r, d)); }
    u32 rd16(u32 r, u32 d) const { return rd16(displaced(r, d)); }
    u32 rd8(u32 r, u32 d) const { return rd8(displaced(r, d)); }
    // The load of a call's target from a slot of a table: its rare way forms the guest address
    // itself, so the common way keeps no register for the sum and the host access takes the
    // displacement as its own. Frame loads keep rd32's way: taken so, they cost a loop of small
    // calls more than they saved.
    u32 rd32Slot(u32 r, u32 d) const {
        const u64 a = displaced(r, d);
        return is_rare(a) ? rdRare(r + d, 4) : guestWord(mainp(a));
    }
    // A store at a base register plus a displacement: its rare way forms the guest address
    // itself, as rd32Slot's does, so the host store takes the displacement as its own.
    void wr32(u32 r, u32 d, u32 v) const {
        if (const u64 a = displaced(r, d); !is_rare(a)) return setGuestWord(mainp(a), v);
        storeRare<4>(r + d, v);
    }
    void wr16(u32 r, u32 d, u32 v) const {
        if (const u64 a = displaced(r, d); !is_rare(a)) return setGuestHalf(mainp(a), v);
        storeRare<2>(r + d, v);
    }
    void wr8(u32 r, u32 d, u32 v) const {
        if (const u64 a = displaced(r, d); !is_rare(a)) return setGuestByte(mainp(a), 0, v);
        storeRare<1>(r + d, v);
    }
    double rdf32(u32 r, u32 d) const { return rdf32(displaced(r, d)); }
    double rdf64(u32 r, u32 d) const { return rdf64(displaced(r, d)); }
    double rdf64OfWords(u32 r, u32 d) const { return rdf64OfWords(displaced(r, d)); }
    void wrf32(u32 r, u32 d, double v) const { wrf32(displaced(r, d), v); }
    void wrf64(u32 r, u32 d, double v) const { wrf64(displaced(r, d), v); }
};

inline u32 rd32(u32 a) { return GuestMemory{g_mem}.rd32(a); }
inline u32 rd16(u32 a) { return GuestMemory{g_mem}.rd16(a); }
inline u32 rd8(u32 a) { return GuestMemory{g_mem}.rd8(a); }
inline void wr32(u32 a, u32 v) { GuestMemory{g_mem}.wr32(a, v); }
inline void wr16(u32 a, u32 v) { GuestMemory{g_mem}.wr16(a, v); }
inline void wr8(u32 a, u32 v) { GuestMemory{g_mem}.wr8(a, v); }
inline double rdf32(u32 a) { return GuestMemory{g_mem}.rdf32(a); }
inline double rdf64(u32 a) { return GuestMemory{g_mem}.rdf64(a); }
inline double rdf64OfWords(u32 a) { return GuestMemory{g_mem}.rdf64OfWords(a); }
inline void wrf32(u32 a, double v) { GuestMemory{g_mem}.wrf32(a, v); }
inline void wrf64(u32 a, double v) { GuestMemory{g_mem}.wrf64(a, v); }

// The game's draw-dispatch function pointer: a call of the function it holds carries a call-site
// tag for the GX translator (Ctx::call), so translated code that calls a likely target of an
// indirect call directly leaves a call of that function to Ctx::call.
inline constexpr u32 kDrawDispatchPtr = 0x803ADA48;

// Whether v is a single widened to a double. It compares bit patterns, so that the compiler
// proves it of a widened float (NaNs included) and drops the test.
inline bool isSingle(double v) { return bits64(static_cast<double>(static_cast<float>(v))) == bits64(v); }

// a * b + c rounded once, by the host's fused multiply-add instruction where it has one (a
// module built for such hosts names it directly; others test the word the module's entry
// sets). Without it: when a and b are singles, as paired-single and single-precision operands
// nearly always are, their product is exact in a double, so the plain sum is already the
// fused result; only other operands take the library's fused multiply-add.
inline double fusedMulAdd(double a, double b, double c) {
#if defined(__FMA__)
    return __builtin_fma(a, b, c);
#else
#if defined(ZPRX_GAME_DLL) && defined(__x86_64__)
    if (__builtin_expect(g_hostFma, 1)) {
        asm("vfmadd231sd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "x"(b));
        return c;
    }
#endif
    if (__builtin_expect(isSingle(a) && isSingle(b), 1)) return a * b + c;
    return __builtin_fma(a, b, c);
#endif
}

// a * b + c of three singles rounded once to single precision, as the processor's
// single-precision fused forms round. Without the host's instruction: the product is exact in
// a double and the sum's error is exact too (two-sum), so the sum rounded to odd (an inexact
// sum with its last bit even moves one unit toward the exact value) rounds to the same single
// as the exact value would: a double keeps more than two bits beyond a single.
inline float fusedMulAddFloat(float a, float b, float c) {
#if defined(__FMA__)
    return __builtin_fmaf(a, b, c);
#else
#if defined(ZPRX_GAME_DLL) && defined(__x86_64__)
    if (__builtin_expect(g_hostFma, 1)) {
        asm("vfmadd231ss %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "x"(b));
        return c;
    }
#endif
    const double p = static_cast<double>(a) * b, s = p + c;
    const double back = s - p, error = (p - (s - back)) + (c - back);
    u64 v = bits64(s);
    if ((error < 0 || error > 0) && !(v & 1)) v = (error > 0) == (s > 0) ? v + 1 : v - 1;
    return static_cast<float>(dbl(v));
#endif
}

// The single-precision fused forms: computed in single precision when the operands are
// singles (the compiler sees that of a value loaded as a single or rounded to one and keeps
// such chains in single precision); other operands take the double fused result rounded to
// single, rounding twice.
inline double fusedMulAddSingle(double a, double b, double c) {
    if (__builtin_expect(isSingle(a) && isSingle(b) && isSingle(c), 1))
        return fusedMulAddFloat(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c));
    return static_cast<float>(fusedMulAdd(a, b, c));
}

// High-adjusted and low halves of a relocated address: ha16(v) + lo16s(v) == v.
inline u32 ha16(u32 v) { return (v + 0x8000) & 0xFFFF0000u; }
inline u32 lo16s(u32 v) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(v & 0xFFFF))); }

// ---- the guest PowerPC context ----

// Condition fields as the context keeps them: one a byte, low nibble LT 8, GT 4, EQ 2, SO 1.
inline u32 crBitOf(const u8* cr, u32 n) { return (cr[n >> 2] >> (3 - (n & 3))) & 1; }
inline void setCrBitOf(u8* cr, u32 n, u32 v) {
    u8 m = static_cast<u8>(1u << (3 - (n & 3)));
    cr[n >> 2] = static_cast<u8>(v ? (cr[n >> 2] | m) : (cr[n >> 2] & ~m));
}
inline u8 crByteOf(bool lt, bool gt, bool eq, bool so) {
    return static_cast<u8>(lt << 3 | gt << 2 | eq << 1 | static_cast<u32>(so));
}
// a < b as a compare of words takes it: signed (cmp, cmpi) or not (cmpl, cmpli).
inline bool compareLess(u32 a, u32 b, bool sign) { return sign ? static_cast<s32>(a) < static_cast<s32>(b) : a < b; }
inline u8 compareByteOf(u32 a, u32 b, bool sign, bool so) {
    return crByteOf(compareLess(a, b, sign), compareLess(b, a, sign), a == b, so);
}

// A function's local registers (LocalRegs below) stay host registers only when every member
// working on them is inlined, on cold paths too.
#define ZPRX_INLINE __attribute__((always_inline))
// A translated function's body that stays a call of its own (a way its entry's frame keeps off).
#define ZPRX_NOINLINE __attribute__((noinline))
// A function's copy on the context, where the unlikely way of a leaf call goes on (a leaf's
// trace, hook or override): it runs seldom, and the compiler leaves it unoptimized, so that
// a large function with leaf calls does not cost nearly twice its compile time.
#if defined(__clang__)
#define ZPRX_CONTEXT_COPY [[gnu::cold, gnu::noinline, clang::optnone]]
#else
#define ZPRX_CONTEXT_COPY [[gnu::cold, gnu::noinline]]
#endif

// Instruction semantics over a register file: the context itself, or a translated function's
// local copy of the registers it uses (LocalRegs below). Self provides r, f, ps1, lr, ctr, ca,
// so, ov, fpscr, spr, crbit/setCrbit, crField/setCrField (a field's LT GT EQ SO nibble) and
// setCrCompare (a field set by a compare of two words).

template <class Self>
struct CpuOps {
    ZPRX_INLINE Self& self() { return static_cast<Self&>(*this); }
    ZPRX_INLINE const Self& self() const { return static_cast<const Self&>(*this); }

    // condition register and XER
    ZPRX_INLINE void cmps(u32 f, s32 a, s32 b) { self().setCrCompare(f, u32(a), u32(b), true, self().so != 0); }
    ZPRX_INLINE void cmpu(u32 f, u32 a, u32 b) { self().setCrCompare(f, a, b, false, self().so != 0); }
    ZPRX_INLINE void rc0(u32 v) { cmps(0, static_cast<s32>(v), 0); }
    ZPRX_INLINE void rc1() {
        const u32 v = self().fpscr >> 28;
        self().setCrField(1, v & 8, v & 4, v & 2, v & 1);
    }
    ZPRX_INLINE void fcmp(u32 f, double a, double b) {
        const bool unordered = a != a || b != b;
        const bool lt = !unordered && a < b, gt = !unordered && a > b, eq = !unordered && a == b;
        self().setCrField(f, lt, gt, eq, unordered);
        const u32 v = lt << 3 | gt << 2 | eq << 1 | static_cast<u32>(unordered);
        self().fpscr = (self().fpscr & ~0xF000u) | (v << 12);
    }
    // getCr and mtcrf name each field by a constant, with no loop over them: a loop indexes the
    // register locals with a variable until the compiler unrolls it, which is late in its
    // pipeline, and until then it cannot keep any of the locals in registers; in a function of
    // thousands of blocks its later passes then took several times as long.
    ZPRX_INLINE u32 getCr() const {
        const Self& s = self();
        return s.crField(0) << 28 | s.crField(1) << 24 | s.crField(2) << 20 | s.crField(3) << 16 | s.crField(4) << 12 |
               s.crField(5) << 8 | s.crField(6) << 4 | s.crField(7);
    }
    ZPRX_INLINE void mtcrf(u32 crm, u32 v) {
        const auto move = [&](u32 i) {
            if (!(crm & (0x80u >> i))) return;
            const u32 n = v >> (28 - 4 * i);
            self().setCrField(i, n & 8, n & 4, n & 2, n & 1);
        };
        move(0), move(1), move(2), move(3), move(4), move(5), move(6), move(7);
    }
    ZPRX_INLINE u32 getXer() const { return self().so << 31 | self().ov << 30 | self().ca << 29 | (self().spr[1] & 0x7F); }
    ZPRX_INLINE void setXer(u32 v) {
        self().so = (v >> 31) & 1;
        self().ov = (v >> 30) & 1;
        self().ca = (v >> 29) & 1;
        self().spr[1] = v & 0x7F;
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
    ZPRX_INLINE u32 addCarry(u32 a, u32 b, u32 cin) {
        u64 s = static_cast<u64>(a) + b + cin;
        self().ca = static_cast<u32>(s >> 32) & 1;
        return static_cast<u32>(s);
    }
    ZPRX_INLINE u32 sraw(u32 s, u32 sh) {
        sh &= 0x3F;
        bool neg = static_cast<s32>(s) < 0;
        if (sh >= 32) {
            self().ca = neg ? 1 : 0;
            return neg ? 0xFFFFFFFFu : 0;
        }
        if (sh == 0) {
            self().ca = 0;
            return s;
        }
        self().ca = (neg && (s & ((1u << sh) - 1)) != 0) ? 1 : 0;
        return static_cast<u32>(static_cast<s32>(s) >> sh);
    }
    static u32 slw(u32 s, u32 sh) { return (sh & 0x20) ? 0 : s << (sh & 31); }
    static u32 srw(u32 s, u32 sh) { return (sh & 0x20) ? 0 : s >> (sh & 31); }

    // floating-point operations
    static double rs(double v) { return static_cast<double>(static_cast<float>(v)); }
    // rs of a sum, difference, product or quotient. Of two singles that is the operation in
    // single precision: a double holds more than twice a single's precision, so its correctly
    // rounded result rounded to single is the correctly rounded single result (and a NaN keeps
    // the same top bits of its payload either way). So written, a chain of single-precision
    // operations stays in single precision, without a conversion down and up between two: the
    // compiler proves isSingle of a value loaded or rounded as a single and drops the test.
    static double addSingle(double a, double b) { return singles(a, b) ? double(float(a) + float(b)) : rs(a + b); }
    static double subSingle(double a, double b) { return singles(a, b) ? double(float(a) - float(b)) : rs(a - b); }
    static double mulSingle(double a, double b) { return singles(a, b) ? double(float(a) * float(b)) : rs(a * b); }
    static double divSingle(double a, double b) { return singles(a, b) ? double(float(a) / float(b)) : rs(a / b); }
    static bool singles(double a, double b) { return __builtin_expect(isSingle(a) && isSingle(b), 1); }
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

    static void dcbz(u32 ea) {
        ea &= ~31u;
        if (is_mmio(ea)) return;
        __builtin_memset(hostp(ea), 0, 32);
    }
};

struct Ctx : CpuOps<Ctx> {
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

    u32 crbit(u32 n) const { return crBitOf(cr, n); }
    void setCrbit(u32 n, u32 v) { setCrBitOf(cr, n, v); }
    u32 crField(u32 i) const { return cr[i] & 0xFu; }
    void setCrField(u32 i, bool lt, bool gt, bool eq, bool so_) { cr[i] = crByteOf(lt, gt, eq, so_); }
    void setCrCompare(u32 i, u32 a, u32 b, bool sign, bool so_) { cr[i] = compareByteOf(a, b, sign, so_); }

    // control
    void poll() {
        if (__builtin_expect(irqPendingNow(), 0)) service_irq(*this);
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

// The runtime's quantized loads and stores of integer types, behind a cold call that keeps
// the caller's registers.
ZPRX_COLD_PATH inline void psqLoadCold(Ctx& c, u32 reg, u32 addr, bool one, u32 gqrIndex) {
    c.psqLoad(reg, addr, one, gqrIndex);
}
ZPRX_COLD_PATH inline void psqStoreCold(Ctx& c, u32 reg, u32 addr, bool one, u32 gqrIndex) {
    c.psqStore(reg, addr, one, gqrIndex);
}

// Whether every GQR of the mask (bit i: GQR i) quantizes plain floats both ways: load and store
// types 0 to 3. A function whose GQRs cannot change while it runs tests this once at its entry.
inline bool quantizesPlainFloats(const Ctx& c, u32 gqrs) {
    for (u32 i = 0; i < 8; ++i)
        if ((gqrs >> i & 1) && (c.gqr[i] & 0x00040004u)) return false;
    return true;
}

// ---- a translated function's registers in host registers ----

// The registers a translated function uses, as locals the compiler keeps in host registers:
// general, floating-point and paired-single registers, lr, ctr, ca and so, and the condition
// fields of the mask given at construction (each four booleans, so a compare and its branch
// become one host compare and jump; a field outside the mask is the context's byte).
// The function's text moves values between the locals and the context itself, where anything
// else can see them: it loads what it reads at the entry and after each call, and writes back
// what it changed before calls to guest functions and into the runtime, before the interrupt
// service and when it returns (the register-locals stage of the recompiler writes these
// statements). Locals that the text does not load hold no value. The interrupt service changes
// none of them: interrupt handlers run on their own context, and a thread switch leaves this
// thread's context as it is.
struct LocalRegs : CpuOps<LocalRegs>, GuestMemory {
    // The condition fields of the mask `localFields` as booleans, the others as the context's
    // bytes. The mask is a constant of the function, which the compiler folds.
    struct CrBank {
        bool b[32];
        // A local field set by a compare keeps the compare's operands instead of its LT GT EQ
        // (its SO stays in b, or is the function's so, below): a loop then carries values it
        // mostly holds anyway where the three booleans would each take a register, and
        // computes them only where they are read. Which form a field has is a constant
        // wherever the compiler knows the last instruction that set it, so the bits it reads
        // fold into the compare itself.
        bool compared[8];
        u8* home;
        u32 localFields;
        // Set with compared and read only while it holds: in the module they start with no
        // value, so that the compiler may take any for them where a field is not compared,
        // such as a loop's entry (an initial 0 would be one more value for the loop to carry).
        // Elsewhere they start at 0, for the warnings of compilers that cannot see the rule.
        u32 left[8], right[8];
        bool signedCompare[8];
        // In a function where nothing changes so after its entry (fixSo), a compared field's SO
        // is that so, and the field keeps no copy of it.
        bool soFixed;
        bool fixedSo;
        ZPRX_INLINE CrBank(u8* context, u32 fields)
            : b{}, compared{}, home(context), localFields(fields), soFixed(false), fixedSo(false) {
#if !defined(ZPRX_GAME_DLL)
            for (u32 i = 0; i < 8; ++i) left[i] = right[i] = 0, signedCompare[i] = false;
#endif
        }
        ZPRX_INLINE bool local(u32 i) const { return localFields >> i & 1; }
        ZPRX_INLINE bool less(u32 i) const { return compareLess(left[i], right[i], signedCompare[i]); }
        ZPRX_INLINE bool greater(u32 i) const { return compareLess(right[i], left[i], signedCompare[i]); }
        ZPRX_INLINE u32 bit(u32 n) const {
            const u32 i = n >> 2, k = n & 3;
            if (!local(i)) return crBitOf(home, n);
            if ((k == 3 && !soFixed) || !compared[i]) return b[n];
            return k == 0 ? less(i) : k == 1 ? greater(i) : k == 2 ? left[i] == right[i] : fixedSo;
        }
        // The field as four booleans again, before one of its bits changes alone.
        ZPRX_INLINE void spread(u32 i) {
            if (!compared[i]) return;
            b[4 * i] = less(i);
            b[4 * i + 1] = greater(i);
            b[4 * i + 2] = left[i] == right[i];
            if (soFixed) b[4 * i + 3] = fixedSo;
            compared[i] = false;
        }
        ZPRX_INLINE void setBit(u32 n, u32 v) {
            if (!local(n >> 2)) return setCrBitOf(home, n, v);
            if ((n & 3) != 3 || soFixed) spread(n >> 2);
            b[n] = v != 0;
        }
        ZPRX_INLINE u32 field(u32 i) const {
            if (!local(i)) return home[i] & 0xFu;
            return bit(4 * i) << 3 | bit(4 * i + 1) << 2 | bit(4 * i + 2) << 1 | bit(4 * i + 3);
        }
        ZPRX_INLINE void setField(u32 i, bool lt, bool gt, bool eq, bool so) {
            if (!local(i)) {
                home[i] = crByteOf(lt, gt, eq, so);
                return;
            }
            b[4 * i] = lt;
            b[4 * i + 1] = gt;
            b[4 * i + 2] = eq;
            b[4 * i + 3] = so;
            compared[i] = false;
        }
        ZPRX_INLINE void setCompare(u32 i, u32 x, u32 y, bool sign, bool so) {
            if (!local(i)) {
                home[i] = compareByteOf(x, y, sign, so);
                return;
            }
            left[i] = x;
            right[i] = y;
            signedCompare[i] = sign;
            if (!soFixed) b[4 * i + 3] = so;
            compared[i] = true;
        }
        // The field's compare as one of the given kind (signed or not), the same order of the
        // operands with their sign bits flipped when it was of the other: where compares of
        // both kinds meet (a loop's entry and its back edge), the kind is then no flag.
        ZPRX_INLINE void setKind(u32 i, bool sign) {
            if (!local(i)) return;
            if (compared[i] && signedCompare[i] != sign) left[i] ^= 0x80000000u, right[i] ^= 0x80000000u;
            signedCompare[i] = sign;
        }
        // A field as the context's byte, for the instructions that move whole fields.
        struct Byte {
            CrBank& bank;
            u32 i;
            ZPRX_INLINE operator u8() const { return static_cast<u8>(bank.field(i)); }
            ZPRX_INLINE Byte& operator=(u32 v) {
                bank.setField(i, v & 8, v & 4, v & 2, v & 1);
                return *this;
            }
            ZPRX_INLINE Byte& operator=(const Byte& o) { return *this = static_cast<u32>(static_cast<u8>(o)); }
        };
        ZPRX_INLINE Byte operator[](u32 i) { return {*this, i}; }
    };

    Ctx& ctx;
    u32 r[32];
    double f[32];
    double ps1[32];
    CrBank cr;
    u32 lr, ctr, ca, so;
    u32& ov;
    u32& fpscr;
    u32 (&gqr)[8];
    u32& msr;
    u32 (&spr)[1024];
    bool patched;  // a patch point's answer, kept while the locals are loaded after it

    ZPRX_INLINE LocalRegs(Ctx& c, u32 crFields)
        : GuestMemory{heldBase(g_mem)}, ctx(c), cr(c.cr, crFields), ov(c.ov), fpscr(c.fpscr), gqr(c.gqr), msr(c.msr),
          spr(c.spr) {}
    LocalRegs(const LocalRegs&) = delete;

    ZPRX_INLINE u32 crbit(u32 n) const { return cr.bit(n); }
    ZPRX_INLINE void setCrbit(u32 n, u32 v) { cr.setBit(n, v); }
    ZPRX_INLINE u32 crField(u32 i) const { return cr.field(i); }
    ZPRX_INLINE void setCrField(u32 i, bool lt, bool gt, bool eq, bool so_) { cr.setField(i, lt, gt, eq, so_); }
    ZPRX_INLINE void setCrCompare(u32 i, u32 a, u32 b, bool sign, bool so_) { cr.setCompare(i, a, b, sign, so_); }
    ZPRX_INLINE void storeCr(u32 i) { ctx.cr[i] = static_cast<u8>(cr.field(i)); }
    // A field kept as a compare's operands as its four booleans, on the way out of a loop
    // (the register-locals stage writes it where the field is live after the loop).
    ZPRX_INLINE void spreadCr(u32 i) { cr.spread(i); }
    // On the way into a loop whose compares of the field are all of one kind.
    ZPRX_INLINE void crKind(u32 i, bool sign) { cr.setKind(i, sign); }
    // After the entry, in a function where no instruction changes so (the register-locals
    // stage writes it): the compares' fields then take their SO from the entry's so.
    ZPRX_INLINE void fixSo() {
        cr.soFixed = true;
        cr.fixedSo = so != 0;
    }
    ZPRX_INLINE void loadCr(u32 i) {
        const u32 v = ctx.cr[i];
        cr.setField(i, v & 8, v & 4, v & 2, v & 1);
    }

    // The interrupt poll when no local differs from the context; otherwise the text writes
    // them back before the service itself.
    ZPRX_INLINE void poll() {
        if (__builtin_expect(irqPendingNow(), 0)) service_irq(ctx);
    }

    // Runtime services that touch no register of the locals.
    ZPRX_INLINE u32 mfspr(u32 n) { return ctx.mfspr(n); }
    ZPRX_INLINE void mtspr(u32 n, u32 v) { ctx.mtspr(n, v); }
    ZPRX_INLINE u32 timebaseLo() { return ctx.timebaseLo(); }
    ZPRX_INLINE u32 timebaseHi() { return ctx.timebaseHi(); }

    // The two singles at a guest address, slot 0 as element 0. With SSSE3 the eight bytes go
    // straight into a vector register and each word is swapped there: between the access and
    // the arithmetic the pair never passes through a general register, whose transfers to and
    // from vector registers lengthen the chain from load to store by several cycles each way.
    typedef u8 PairBytes __attribute__((vector_size(8)));
    ZPRX_INLINE FloatPair rdSinglePair(u32 a) const {
#if defined(__SSSE3__)
        if (is_main8(a)) {
            const PairBytes b = __builtin_bit_cast(PairBytes, *reinterpret_cast<const UnalignedGuestDword*>(mainp(a)));
            return __builtin_bit_cast(FloatPair, __builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4));
        }
#endif
        const FloatPair p = __builtin_bit_cast(FloatPair, rd64(a));
        return __builtin_shufflevector(p, p, 1, 0);
    }
    ZPRX_INLINE void wrSinglePair(u32 a, FloatPair p) const {
#if defined(__SSSE3__)
        if (is_main8(a)) {
            const PairBytes b = __builtin_bit_cast(PairBytes, p);
            *reinterpret_cast<UnalignedGuestDword*>(mainp(a)) =
                __builtin_bit_cast(GuestDword, __builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4));
            return;
        }
#endif
        wr64(a, __builtin_bit_cast(u64, __builtin_shufflevector(p, p, 1, 0)));
    }

    // Quantized loads and stores of plain floats (GQR types 0 to 3), by far the most common,
    // here, a pair as one 8-byte access and one conversion; the integer types with their
    // scales in the runtime, through the context's copy of the one register they move.
    // Every way gives two singles, each widened on its own where the ways meet: the compiler
    // then knows both slots for singles (isSingle), which it sees neither through the context
    // nor through a conversion of the whole pair. The runtime's dequantized integers are
    // singles (16 bits scaled by a power of two in a single's range), so their rounding here
    // changes nothing.
    ZPRX_INLINE void psqLoad(u32 reg, u32 addr, bool one, u32 gqrIndex) {
        FloatPair pair;
        if (((gqr[gqrIndex & 7] >> 16) & 7) < 4) {
            pair = plainPair(addr, one);
        } else {
            psqLoadCold(ctx, reg, addr, one, gqrIndex);
            pair = FloatPair{static_cast<float>(ctx.f[reg]), static_cast<float>(ctx.ps1[reg])};
        }
        setPair(reg, pair);
    }
    ZPRX_INLINE void psqStore(u32 reg, u32 addr, bool one, u32 gqrIndex) {
        if ((gqr[gqrIndex & 7] & 7) < 4) return psqStorePlain(reg, addr, one, gqrIndex);
        ctx.f[reg] = f[reg];
        ctx.ps1[reg] = ps1[reg];
        psqStoreCold(ctx, reg, addr, one, gqrIndex);
    }
    // The same through a GQR known to quantize plain floats both ways (quantizesPlainFloats):
    // the copy of a body that tested its GQRs, whose accesses test no type.
    ZPRX_INLINE void psqLoadPlain(u32 reg, u32 addr, bool one, u32 /*gqrIndex*/) { setPair(reg, plainPair(addr, one)); }
    // The same for a register that only fused multiply-adds read (the function's text tells):
    // the pair widened as one vector, from which a multiply-add of both slots takes the pair,
    // or one slot for both, by a shuffle in the same register. The compiler does not see that
    // a slot so widened is a single, which the single-precision operations need to stay in
    // single precision (isSingle); so every other register keeps psqLoadPlain.
    // A pair of two singles is swapped as one eight-byte word in a general register and moved
    // to a vector register, its slots reversed there: the multiply-adds' shuffles take slot 0
    // from element 1, and a loop of them (a transform's) keeps all its work in that order. The
    // swap in a vector register would take a slot of the shuffle units, which with the
    // conversions of the singles' rounding are what limits such a loop.
    ZPRX_INLINE void psqLoadPlainVector(u32 reg, u32 addr, bool one, u32 /*gqrIndex*/) {
        const DoublePair pair = __builtin_convertvector(one ? FloatPair{1.0f, flt(rd32(addr))}
                                                            : __builtin_bit_cast(FloatPair, rd64(addr)),
                                                        DoublePair);
        f[reg] = pair[1];
        ps1[reg] = pair[0];
    }
    ZPRX_INLINE void psqStorePlain(u32 reg, u32 addr, bool one, u32 /*gqrIndex*/) const {
        if (one) wr32(addr, bits32(static_cast<float>(f[reg])));
        else wrSinglePair(addr, FloatPair{static_cast<float>(f[reg]), static_cast<float>(ps1[reg])});
    }
    ZPRX_INLINE FloatPair plainPair(u32 addr, bool one) const {
        return one ? FloatPair{flt(rd32(addr)), 1.0f} : rdSinglePair(addr);
    }
    ZPRX_INLINE void setPair(u32 reg, FloatPair pair) {
        f[reg] = pair[0];
        ps1[reg] = pair[1];
    }
};


// What the internal entry of a translated function returns: the guest registers it changed
// that a caller may read (r3, r4, f1), in host registers. into() puts them in a register file,
// the context or a caller's locals.
struct Out_r3 {
    u32 r3;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.r[3] = r3; }
};
struct Out_r4 {
    u32 r4;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.r[4] = r4; }
};
struct Out_r3_r4 {
    u32 r3, r4;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.r[3] = r3, c.r[4] = r4; }
};
struct Out_f1 {
    double f1;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.f[1] = f1; }
};
struct Out_r3_f1 {
    u32 r3;
    double f1;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.r[3] = r3, c.f[1] = f1; }
};
struct Out_r4_f1 {
    u32 r4;
    double f1;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.r[4] = r4, c.f[1] = f1; }
};
struct Out_r3_r4_f1 {
    u32 r3, r4;
    double f1;
    template <class Regs> ZPRX_INLINE void into(Regs& c) const { c.r[3] = r3, c.r[4] = r4, c.f[1] = f1; }
};
}  // namespace rt

#if defined(ZPRX_GAME_DLL) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
