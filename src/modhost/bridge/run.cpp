/*
 * Enters a mod's x86 code from a game thread and brings its outcome back to the PowerPC context. A
 * caller first makes a GameEntry and goes on into mod code only if it is held; callMod or
 * runModFromJump then saves the shared processor's registers, loads the mapped values and hands
 * over to runMod, which steps the processor until the top frame is marked done. Both put the
 * processor back on normal and exceptional exits, since an outer run may be halfway through on it,
 * and on a normal exit they translate the mod's pending writes before the game goes on.
 */
#include "modhost/bridge/run.h"

#include <mutex>

#include "modhost/bridge/pcmap_parse.h"
#include "modhost/x86/host.h"
#include "modhost/x86/ops.h"
#include "modhost/x86/threads.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

// Runs nest through game code on one host thread's stack; deeper nesting is a fault of the
// innermost run, so recursion between a mod and the game cannot overflow that stack.
constexpr std::size_t kMostNestedRuns = 64;

// Pushes a run onto the thread's stacks and pops it on every way out.
struct RunEntry {
    RunEntry(rt::Ctx& ctx, u32 site, const RunFrame& frame) {
        // The check comes before the first push: a constructor that throws gets no destructor
        // call, so an earlier push would stay on the stacks. It also runs outside runMod's try
        // block, so the fault surfaces in the run around this one.
        if (runFrames().size() >= kMostNestedRuns) throw ModFault("runs nest deeper than 64");
        runFrames().push_back(frame);
        runContexts().push_back(&ctx);
        runSites().push_back(site);
    }
    ~RunEntry() {
        runFrames().pop_back();
        runContexts().pop_back();
        runSites().pop_back();
    }
    RunEntry(const RunEntry&) = delete;
    RunEntry& operator=(const RunEntry&) = delete;
};

void loadRegisters(const rt::Ctx& ctx, Cpu& cpu, const RegisterMap& registers) {
    // Values go over as raw bits, without the address conversion that setModCallArgs applies to
    // integer arguments; x86 numbers outside 0 to 7 are passed over.
    for (const auto& [x86, ppc] : registers)
        if (x86 >= 0 && x86 < 8) cpu.r[x86] = ppcReg(ctx, ppc);
}

}  // namespace

GameEntry::GameEntry(u32 site) : held_(lockGuestFromGame()) {
    if (held_) return;
    // The set needs a mutex of its own: the guest lock was just not obtained, so several game
    // threads can be here at once.
    static std::mutex mutex;
    static std::set<u32> reported;
    const std::lock_guard lock(mutex);
    if (reported.insert(site).second)
        rt::logPrintf("[modhost] mod code for %08X skipped: the mod host waits in game code for this game thread\n", site);
}

GameEntry::~GameEntry() {
    // An entry that did not get the lock must not release it.
    if (!held_) return;
    followDeferredRelLinks();   // also after a game call that mod code made left by an exception
    unlockGuest();
}

std::set<u32>& faultedSites() {
    static std::set<u32> sites;
    return sites;
}

// The fields of GuestRegs, which a game context has under the same names, copied either way.
template <class To, class From>
void copyGuestRegs(To& to, const From& from) {
    std::memcpy(to.r, from.r, sizeof to.r);
    std::memcpy(to.f, from.f, sizeof to.f);
    std::memcpy(to.ps1, from.ps1, sizeof to.ps1);
    std::memcpy(to.cr, from.cr, sizeof to.cr);
    to.lr = from.lr;
    to.ctr = from.ctr;
    to.ca = from.ca;
    to.so = from.so;
    to.ov = from.ov;
    to.fpscr = from.fpscr;
}

void saveGuestRegs(GuestRegs& out, const rt::Ctx& ctx) { copyGuestRegs(out, ctx); }
void restoreGuestRegs(rt::Ctx& ctx, const GuestRegs& saved) { copyGuestRegs(ctx, saved); }

u32 ppcReg(const rt::Ctx& ctx, s32 index) {
    if (index < 32) return ctx.r[index & 31];
    // Index 35 is f3: the double is narrowed to a float and its bit pattern returned.
    return rt::bits32(static_cast<float>(ctx.f[index & 31]));
}

void setPpcReg(rt::Ctx& ctx, s32 index, u32 value) {
    if (index < 32) {
        ctx.r[index & 31] = value;
        return;
    }
    const double v = rt::flt(value);
    ctx.f[index & 31] = v;
    ctx.ps1[index & 31] = v;
}

s32 resultKind(const FuncMap* signature) {
    if (!signature || !signature->argsKnown) return 1;
    return static_cast<s32>(signature->ret);
}

void setModCallArgs(const rt::Ctx& ctx, Cpu& cpu, const FuncMap& signature) {
    Host& h = host();
    if (!signature.argsKnown) {
        // r10 is pushed first and r3 last, so r3 ends at the lowest address, where x86 code finds
        // its first stack argument.
        for (int k = 10; k >= 3; --k) x86::push(cpu, h.toPc(ctx.r[k]));
        return;
    }
    std::size_t slotCount = 0;
    // An x86 number of 100 or more is a stack slot, 100 being the first. Numbers 100 and 102 give
    // three slots; the middle one, which no argument names, is pushed as 0 so that the third keeps
    // its offset.
    for (const FuncArg& a : signature.args)
        if (a.x86 >= 100) slotCount = std::max<std::size_t>(slotCount, a.x86 - 99);
    std::vector<u32> slots(slotCount, 0);
    for (const FuncArg& a : signature.args) {
        const u32 v = a.ppc < 32 ? h.toPc(ctx.r[a.ppc & 31]) : ppcReg(ctx, a.ppc);
        if (a.x86 >= 100) slots[a.x86 - 100] = v;
        else if (a.x86 >= 0 && a.x86 < 8) cpu.r[a.x86] = v;
    }
    for (std::size_t k = slots.size(); k-- > 0;) x86::push(cpu, slots[k]);
}

u32 runMod(rt::Ctx& ctx, u32 site, const RunFrame& frame) {
    const RunEntry entry(ctx, site, frame);
    Cpu& cpu = host().cpu;
    // This refers to the vector, not to a frame: nested runs push onto it and can move its
    // elements, so the frame is fetched anew through back().
    std::vector<RunFrame>& frames = runFrames();
    try {
        for (u64 n = 0; !frames.back().done;) {
            cpu.step();
            // The limit is looked at once in 0x100000 steps. It is a multiple of that, so the
            // fault comes at step 0x10000000 exactly, on the 256th look.
            if ((++n & 0xFFFFF) == 0 && n >= kRunStepLimit) [[unlikely]]
                throw ModFault("runs forever");
        }
    } catch (const ModFault& fault) {
        if (faultedSites().insert(site).second)
            rt::logPrintf("[modhost] %s: mod code run at %08X stopped: %s (%s)\n", host().modName.c_str(), site,
                          fault.what(), cpu.dump().c_str());
        // Nested runs have popped their frames by now, so the last one is this run's. A call ends
        // as if it had returned; a jump ends at PC 0, which sends runModFromJump to pc + 4 unless
        // the map has a place for 0.
        RunFrame& f = frames.back();
        f.done = 1;
        f.result = f.kind == 1 ? f.returnAddress : 0;
    }
    return frames.back().result;
}

void callMod(rt::Ctx& ctx, u32 site, u32 pcEntry, u32 returnAddress, const FuncMap* signature,
             const RegisterMap& registers) {
    const GuestLock lock;
    Host& h = host();
    Cpu& cpu = h.cpu;
    const CpuRegisters saved(cpu);
    try {
        loadRegisters(ctx, cpu, registers);
        // The signature's registers are set after the mapped ones and win where both name the
        // same. The return address is pushed last, so it lies on top of the arguments as after an
        // x86 call.
        if (signature) setModCallArgs(ctx, cpu, *signature);
        x86::push(cpu, returnAddress);
        cpu.eip = pcEntry;
        runMod(ctx, site, {1, returnAddress, 0, 0});
    } catch (...) {   // the game's thread ends (or a nested run gave up): the processor is put back
        saved.restore(cpu);
        throw;
    }
    // Both possible results are read before the restore overwrites them. An unchanged x87 top
    // means that no value was left there, and the result is then 0.0.
    const double st0 = cpu.fpuTop != saved.view().fpuTop ? cpu.st[cpu.fpuTop & 7] : 0.0;
    const u32 eax = cpu.eax;
    // This also resets the stack pointer, so it does not matter whether the mod function popped
    // its own arguments.
    saved.restore(cpu);
    // Without a signature no result is written, although resultKind gives 1 for null.
    if (signature) switch (resultKind(signature)) {
        case 1: ctx.r[3] = h.toGameCube(eax); break;
        case 2: ctx.f[1] = ctx.ps1[1] = st0; break;
        default: break;
        }
    h.translatePending();
}

u32 runModFromJump(rt::Ctx& ctx, u32 pc, u32 pcTarget, const RegisterMap& registers) {
    const GuestLock lock;
    Host& h = host();
    Cpu& cpu = h.cpu;
    const CpuRegisters saved(cpu);
    GuestRegs game;
    saveGuestRegs(game, ctx);
    u32 back;
    try {
        loadRegisters(ctx, cpu, registers);
        // The baseline for telling, after the run, which x86 registers changed.
        const CpuRegisters loaded(cpu);
        cpu.eip = pcTarget;
        back = runMod(ctx, pc, {0, 0, 0, 0});
        // Undoes what game functions called by mod code did to the context, before the chosen
        // registers are written over it.
        restoreGuestRegs(ctx, game);
        if (const auto it = g_pcMap.insns.find(back); it != g_pcMap.insns.end())
            for (const auto& [x86, ppc] : it->second.regs) {
                if (x86 < 0 || x86 >= 8) continue;
                const auto same = registers.find(x86);
                // A register comes back if it was mapped the same way on entry or if its value
                // changed. With eax loaded from r3 but paired with r5 at the return, r5 is written
                // only when eax differs from its loaded value; otherwise r5 keeps the game's own.
                if ((same != registers.end() && same->second == ppc) || cpu.r[x86] != loaded.view().r[x86])
                    setPpcReg(ctx, ppc, cpu.r[x86]);
            }
    } catch (...) {
        saved.restore(cpu);
        throw;
    }
    saved.restore(cpu);
    h.translatePending();
    if (const u32 next = gameCubeAtPc(back)) return next;
    rt::logPrintf("[modhost] %s: mod code jumped to PC %08X, which has no GameCube place in pcmap.txt\n",
                  h.modName.c_str(), back);
    return pc + 4;
}

const InsnSite* firstResolvedPlace(const std::vector<InsnSite>& sites, u32& address) {
    for (const InsnSite& s : sites)
        if ((address = resolvePlace(s.place))) return &s;
    return nullptr;
}

u32 gameCubeAtPc(u32 pc) {
    const auto it = g_pcMap.insns.find(pc);
    if (it == g_pcMap.insns.end()) return 0;
    u32 a = 0;
    const InsnSite* s = firstResolvedPlace(it->second.sites, a);
    if (!s) return 0;
    switch (s->kind) {
    case PlaceKind::plain: return a;
    case PlaceKind::plus: return a + 4;
    case PlaceKind::arrow: {
        // The place is the target of the branch at a. An unconditional branch has its offset in
        // the low 26 bits, sign-extended by the two shifts; other words use their low 16 bits. The
        // mask drops the two flag bits. 0x4BFFFFF0 gives -16, 0x4182000C gives +12.
        const u32 w = rt::rd32(a);
        const s32 d = (w & 0xFC000000) == 0x48000000 ? static_cast<s32>(w << 6) >> 6 : static_cast<s16>(w);
        return a + (static_cast<u32>(d) & ~3u);
    }
    }
    return 0;
}

}  // namespace mh
