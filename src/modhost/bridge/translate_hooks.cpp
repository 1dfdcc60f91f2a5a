#include "modhost/bridge/translate_hooks.h"

#include <atomic>

#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace mh {

namespace {

constexpr u32 kLeave = 0xFFFFFFFF;

// An inserted call: mod code runs and the game's registers are as before it. False when the
// guest lock's holder waits in game code for this thread (no mod code ran).
bool insertedCall(rt::Ctx& ctx, u32 pc, u32 pcTarget, u32 returnAddress, const RegisterMap& registers) {
    const GameEntry entry(pc);
    if (!entry.held()) return false;
    GuestRegs saved;
    saveGuestRegs(saved, ctx);
    try {
        callMod(ctx, pc, pcTarget, returnAddress, nullptr, registers);
    } catch (...) {
        restoreGuestRegs(ctx, saved);
        throw;
    }
    restoreGuestRegs(ctx, saved);
    return true;
}

// A jump into mod code; where the game goes on (pc + 4 when no mod code could run).
u32 jumpIntoMod(rt::Ctx& ctx, u32 pc, u32 pcTarget, const RegisterMap& registers, u32 otherwise) {
    const GameEntry entry(pc);
    return entry.held() ? runModFromJump(ctx, pc, pcTarget, registers) : otherwise;
}

}  // namespace

u32 callBeforeHook::operator()(rt::Ctx& ctx, u32 pc) const {
    insertedCall(ctx, pc, pcTarget, returnAddress, registers);
    return rt::kHookRunOriginal;
}

u32 callAfterHook::operator()(rt::Ctx& ctx, u32 pc) const {
    const u32 next = rt::interpStep(ctx, pc, word);
    insertedCall(ctx, pc, pcTarget, returnAddress, registers);
    return next;
}

u32 callOnBranchHook::operator()(rt::Ctx& ctx, u32 pc) const {
    const u32 next = rt::interpStep(ctx, pc, word);
    if (next == branchTarget) insertedCall(ctx, pc, pcTarget, returnAddress, registers);
    return next;
}

// The game's own call would end the process at an address without a function: that call is
// skipped with one line.
u32 gameCallHook::operator()(rt::Ctx& ctx, u32 pc) const {
    ctx.lr = pc + 4;
    const u32 a = callee->firstPlaceAddress();
    if (a && rt::dispatchLookup(a)) {
        ctx.call(a);
    } else if (a) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            rt::logPrintf("[modhost] a call redirected at GameCube %08X to PC %08X: no function starts at %08X; skipped\n",
                          pc, callee->pc, a);
    }
    return pc + 4;
}

u32 modCallHook::operator()(rt::Ctx& ctx, u32 pc) const {
    const GameEntry entry(pc);
    if (!entry.held()) return rt::kHookRunOriginal;
    ctx.lr = pc + 4;
    callMod(ctx, pc, pcTarget, returnAddress, signature ? signature : &kDefaultSignature, registers);
    return pc + 4;
}

u32 jumpAfterHook::operator()(rt::Ctx& ctx, u32 pc) const {
    const u32 next = rt::interpStep(ctx, pc, word);
    if (next == kLeave) return kLeave;
    return jumpIntoMod(ctx, pc, pcTarget, registers, next);
}

u32 jumpHook::operator()(rt::Ctx& ctx, u32 pc) const {
    const GameEntry entry(pc);
    return entry.held() ? runModFromJump(ctx, pc, pcTarget, registers) : rt::kHookRunOriginal;
}

u32 conditionalJumpHook::operator()(rt::Ctx& ctx, u32 pc) const {
    const u32 next = rt::interpStep(ctx, pc, word);
    const bool taken = next != pc + 4;
    if (taken == inv) return next;
    return jumpIntoMod(ctx, pc, pcTarget, registers, next);
}

}  // namespace mh
