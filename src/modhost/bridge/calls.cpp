/*
 * Carries calls from mod code, run on an emulated x86 processor, to the game's translated
 * functions and back. callPc and callGameCube first look for a redirect, which only moves eip;
 * otherwise callGameFunction copies arguments into the current game context, calls, and hands back
 * the result. An unmapped PC address reached inside a run frame ends that run instead.
 */
#include "modhost/bridge/calls.h"

#include <atomic>
#include <set>

#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pointers.h"
#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "modhost/x86/host.h"
#include "modhost/x86/ops.h"
#include "modhost/x86/threads.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

// The dword at esp + 4 + 4n: stack argument n of a cdecl callee at its entry.
u32 stackArgument(const Cpu& cpu, u32 n) { return cpu.memory->rd32(cpu.esp + 4 + 4 * n); }

}  // namespace

// With no known signature, eight stack dwords go to r3 to r10, all converted as addresses.
void setGameCallArgs(const Cpu& cpu, rt::Ctx& ctx, const FuncMap* signature) {
    Host& h = host();
    if (!signature || !signature->argsKnown) {
        for (u32 i = 0; i < 8; ++i) ctx.r[3 + i] = h.toGameCube(stackArgument(cpu, i));
        return;
    }
    for (const FuncArg& a : signature->args) {
        // Codes below 100 name an x86 register, and 100 + n is stack argument n: 102 reads the
        // dword at esp + 12.
        u32 v = a.x86 < 100 ? cpu.r[a.x86 & 7] : stackArgument(cpu, static_cast<u32>(a.x86 - 100));
        // Only values bound for registers numbered below 32 are converted; others pass unchanged.
        if (a.ppc < 32) v = h.toGameCube(v);
        setPpcReg(ctx, a.ppc, v);
    }
}

void callGameFunction(Cpu& cpu, u32 target, const FuncMap& signature, u32 named) {
    Host& h = host();
    if (target && !runContexts().empty()) {
        // The game's own call would end the process at an address where no function starts.
        if (!rt::dispatchLookup(target)) {
            char text[40];
            std::snprintf(text, sizeof text, "no function at %08X", target);
            throw ModFault(text);
        }
        rt::Ctx& ctx = *runContexts().back();
        setGameCallArgs(cpu, ctx, &signature);
        const CpuRegisters saved(cpu);
        ctx.lr = runSites().back() + 4;
        {
            const GameCallMark inGame;
            ctx.call(target);
        }
        followDeferredRelLinks();
        // Registers are restored before the result is stored, or the restore would wipe it out.
        saved.restore(cpu);
        switch (resultKind(&signature)) {
        case 2:
            // Pushes a floating-point result on the x87 stack: the top wraps from 0 to 7, and its
            // slot is marked as filled.
            cpu.fpuTop = (cpu.fpuTop - 1) & 7;
            cpu.st[cpu.fpuTop] = ctx.f[1];
            cpu.fpuEmpty &= static_cast<u8>(~(1u << cpu.fpuTop));
            break;
        case 1: cpu.eax = h.toPc(ctx.r[3]); break;
        default: break;
        }
    } else {
        static std::set<u32> refused;
        // Logged once per address, however often the mod calls it.
        if (refused.insert(named).second)
            rt::logPrintf("[modhost] %s called game function %08X %s; returned 0\n", h.modName.c_str(), named,
                          runContexts().empty() ? "outside of the game's code (at load)" : "whose module is not loaded");
        cpu.eax = 0;
    }
    cpu.eip = cpu.memory->rd32(cpu.esp);
    // Does what the callee's ret would: with a pop of 8, esp rises by 12.
    cpu.esp += 4 + static_cast<u32>(signature.pop);
}

void Host::callPc(Cpu& c, u32 address) {
    logPcRef('x', address, 0);
    if (const FuncMap* f = g_pcMap.funcAt(address)) {
        const u32 t = writtenJumpTarget(address);
        // A jump written over the function's start leads to its target only outside the PC image;
        // otherwise the game's version runs.
        if (t && !inPcImage(t)) c.eip = t;
        else callGameFunction(c, f->gameCubeAddress(), *f, address);
        return;
    }
    if (runFrames().empty()) {
        static std::atomic<u32> reported{0};
        if (reported.fetch_add(1, std::memory_order_relaxed) < 32)
            rt::logPrintf("[modhost] %s called PC function %08X, which pcmap.txt does not describe (returned 0)\n",
                          modName.c_str(), address);
        c.eax = 0;
        c.eip = x86::pop(c);
        return;
    }
    RunFrame& f = runFrames().back();
    if (f.kind == 1 && f.returnAddress != address)
        rt::logPrintf("[modhost] %s: mod code called at a PC call returned to %08X instead of %08X\n", modName.c_str(),
                      address, f.returnAddress);
    // Finishes the run even if the address was not the expected one.
    f.done = 1;
    f.result = address;
}

void Host::callGameCube(Cpu& c, u32 address) {
    if (const Trampoline* t = trampolineAt(address)) {
        // The stack is untouched, so the target returns straight to the original caller.
        c.eip = t->pcAddress;
        return;
    }
    const FuncMap* f = funcAtGameCube(address);
    callGameFunction(c, address, f ? *f : kDefaultSignature, address);
}

}  // namespace mh
