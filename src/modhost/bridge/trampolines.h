// Trampolines: GameCube function addresses that run one mod function each when the game calls
// them. A fixed pool, handed out on demand, one per mod function, for the life of the process.
#pragma once
#include <array>
#include <atomic>
#include <map>

#include "ctx.h"
#include "modhost/bridge/pcmap.h"

namespace mh {

inline constexpr u32 kTrampolineCount = 2048;

struct Trampoline {
    u32 pcAddress = 0;                    // the mod function's address in the x86 guest space
    const FuncMap* signature = nullptr;   // how the game's registers become its arguments
};

// Describes nothing: the game's r3 to r10 go as eight stack words, eax comes back in r3.
extern const FuncMap kDefaultSignature;

// Item k belongs to GameCube address g_trampolineBase + 4k. The base and the count are
// published with release stores once the item is complete: game threads read them without the
// guest lock.
extern std::array<Trampoline, kTrampolineCount> g_trampolines;
extern std::atomic<u32> g_trampolineBase;   // 0 until the first trampoline
extern std::atomic<u32> g_trampolineCount;
extern std::map<u32, u32> g_trampolineByPc;   // PC address -> trampoline address

// The trampoline of the mod function at pcAddress, made now when it has none (the signature of
// its first request stays); 0 when the pool is used up. Under the guest lock.
u32 trampolineFor(u32 pcAddress, const FuncMap* signature);
// The item in use at that GameCube address, or null.
const Trampoline* trampolineAt(u32 gameCubeAddress);

// The dispatch entries of the trampolines: entry k runs item k.
template <u32 K>
void modTrampoline(rt::Ctx& ctx);
extern const std::array<rt::GuestFn, kTrampolineCount> kTrampolineFns;

}  // namespace mh
