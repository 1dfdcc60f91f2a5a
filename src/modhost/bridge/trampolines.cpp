/*
 * Gives mod functions GameCube addresses that the game can call. trampolineFor hands out the next
 * item and registers its dispatch function; when the game calls that address, modTrampoline passes
 * its index to runTrampoline, which enters the mod function through callMod. Items are made under
 * the guest lock, while game threads read them without it and rely on the order of the atomic
 * stores.
 */
#include "modhost/bridge/trampolines.h"

#include <utility>

#include "modhost/bridge/run.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace mh {

namespace {

constexpr u32 kBlr = 0x4E800020;

void runTrampoline(rt::Ctx& ctx, u32 k) {
    const u32 base = g_trampolineBase.load(std::memory_order_acquire);
    g_trampolineCount.load(std::memory_order_acquire);   // pairs with the store that published item k
    static const RegisterMap kNoRegisters;
    const Trampoline& t = g_trampolines[k];
    const GameEntry entry(base + 4 * k);
    if (!entry.held()) {
        // Without the lock the game sees a call that returned 0.
        ctx.r[3] = 0;
        return;
    }
    callMod(ctx, base + 4 * k, t.pcAddress, kRunReturnMarker, t.signature, kNoRegisters);
}

template <std::size_t... K>
constexpr std::array<rt::GuestFn, kTrampolineCount> trampolineFns(std::index_sequence<K...>) {
    return {&modTrampoline<K>...};
}

}  // namespace

template <u32 K>
void modTrampoline(rt::Ctx& ctx) {
    runTrampoline(ctx, K);
}

const std::array<rt::GuestFn, kTrampolineCount> kTrampolineFns =
    trampolineFns(std::make_index_sequence<kTrampolineCount>{});

u32 trampolineFor(u32 pcAddress, const FuncMap* signature) {
    // A known function keeps its first address, and the signature passed now is ignored.
    if (const auto it = g_trampolineByPc.find(pcAddress); it != g_trampolineByPc.end()) return it->second;
    const u32 k = g_trampolineCount.load(std::memory_order_relaxed);
    if (k == kTrampolineCount) {
        static bool logged = false;
        if (!std::exchange(logged, true))
            rt::logPrintf("[modhost] out of trampolines (%u): mod functions given to the game\n", kTrampolineCount);
        return 0;
    }
    u32 base = g_trampolineBase.load(std::memory_order_relaxed);
    if (base == 0) {
        base = rt::hleAlloc(4 * kTrampolineCount, 32);
        for (u32 i = 0; i < kTrampolineCount; ++i) rt::wr32(base + 4 * i, kBlr);
        g_trampolineBase.store(base, std::memory_order_release);
    }
    // The item is filled before the count is released, and the dispatch entry comes last, so a
    // thread arriving through it finds a complete item.
    g_trampolines[k] = {pcAddress, signature ? signature : &kDefaultSignature};
    g_trampolineCount.store(k + 1, std::memory_order_release);
    const u32 address = base + 4 * k;
    rt::dispatchSet(address, kTrampolineFns[k]);
    g_trampolineByPc.emplace(pcAddress, address);
    return address;
}

const Trampoline* trampolineAt(u32 a) {
    const u32 base = g_trampolineBase.load(std::memory_order_acquire);
    // The subtraction is unsigned: an address below the base wraps to a huge offset and fails the
    // same test as one past the last item. The address base + 8 is item 2 once three are in use.
    if (base == 0 || (a & 3) || a - base >= 4 * g_trampolineCount.load(std::memory_order_acquire)) return nullptr;
    return &g_trampolines[(a - base) / 4];
}

}  // namespace mh
