// Running mod code for the game: a game thread that reaches a trampoline, a replaced function
// or a patch hook runs the mod's x86 code on the mod host's main processor, with PowerPC
// registers and x86 registers and arguments mapped both ways. Runs nest (mod code calls game
// code that reaches mod code again); a fault or runaway code stops a run with one line per
// site, and the game goes on as after a normal return.
#pragma once
#include <cstring>
#include <set>
#include <vector>

#include "ctx.h"
#include "modhost/bridge/pcmap.h"
#include "modhost/x86/cpu.h"

namespace mh {

// The return address trampolines and replaced functions push under mod code: inside the PC
// executable range, where no function of the map starts, so a return there ends the run.
inline constexpr u32 kRunReturnMarker = 0x02FFFFF0;
// A run gives up as "runs forever" once this many steps have passed.
inline constexpr u64 kRunStepLimit = 0x10000000;

// One active run of mod code for the game.
struct RunFrame {
    u8 kind = 0;            // 0 entered by a redirected jump, 1 by a call
    u32 returnAddress = 0;  // the pushed return address of a call run
    u8 done = 0;
    u32 result = 0;         // the PC address at which the run ended
};

// The active runs of the calling host thread, innermost last: their frames, the game contexts
// they run for, and their sites (the GameCube address on whose behalf each runs). A run and
// everything nested in it stay on the host thread that started it, so a mod thread's processor
// is never inside a game thread's run.
// (Functions over thread-locals of their own: GCC's undefined-behaviour checks misread an
// extern thread_local vector as null.)
std::vector<RunFrame>& runFrames();
std::vector<rt::Ctx*>& runContexts();
std::vector<u32>& runSites();
// Sites whose stopped run was reported; never cleared.
std::set<u32>& faultedSites();

// The fields of a game context that a run keeps aside.
struct GuestRegs {
    u32 r[32];
    double f[32];
    double ps1[32];
    u8 cr[8];
    u32 lr, ctr, ca, so, ov, fpscr;
};
void saveGuestRegs(GuestRegs& out, const rt::Ctx& ctx);
void restoreGuestRegs(rt::Ctx& ctx, const GuestRegs& saved);

// A processor's register block: every field before its memory pointer, copied as one block.
struct CpuRegisters {
    static constexpr std::size_t kSize = offsetof(Cpu, memory);
    alignas(Cpu) unsigned char bytes[kSize];
    explicit CpuRegisters(const Cpu& cpu) { std::memcpy(bytes, &cpu, kSize); }
    void restore(Cpu& cpu) const { std::memcpy(static_cast<void*>(&cpu), bytes, kSize); }
    const Cpu& view() const { return *reinterpret_cast<const Cpu*>(bytes); }
};

// Held where game code reaches mod code, for the whole of it. Not held when the guest lock's
// holder runs game code for mod code (and so may wait for the guest processor that this game
// thread has): the caller then goes on as if no mod code were there, with one line per site.
class GameEntry {
public:
    explicit GameEntry(u32 site);
    ~GameEntry();
    bool held() const { return held_; }
    GameEntry(const GameEntry&) = delete;
    GameEntry& operator=(const GameEntry&) = delete;

private:
    bool held_;
};

// PowerPC register index 0-31 is r0-r31; 32-63 is f0-f31 as single-precision bits.
u32 ppcReg(const rt::Ctx& ctx, s32 index);
// An FPR takes the single-precision bits widened, in both of its paired-single slots.
void setPpcReg(rt::Ctx& ctx, s32 index, u32 value);

// How a call's result comes back: 0 not at all, 1 eax to r3, 2 st0 to f1. Null and an
// undescribed signature give 1.
s32 resultKind(const FuncMap* signature);
// Pushes a mod call's arguments by the signature: eight words of r3 to r10 when its arguments
// are not described, else the described registers and stack slots.
void setModCallArgs(const rt::Ctx& ctx, Cpu& cpu, const FuncMap& signature);

// Runs mod code at pcEntry as a function called with returnAddress for the game context; the
// result goes to r3 or f1 by the signature (none: nothing is written to the context).
void callMod(rt::Ctx& ctx, u32 site, u32 pcEntry, u32 returnAddress, const FuncMap* signature,
             const RegisterMap& registers);
// Runs mod code that a redirected jump at GameCube address pc entered until it jumps back into
// the PC executable; the registers that the return instruction's entry names come back to the
// game. The GameCube address at which the game goes on.
u32 runModFromJump(rt::Ctx& ctx, u32 pc, u32 pcTarget, const RegisterMap& registers);
// The run loop under both: the frame's result.
u32 runMod(rt::Ctx& ctx, u32 site, const RunFrame& frame);

// The first site whose place resolves now (its address in address), or null.
const InsnSite* firstResolvedPlace(const std::vector<InsnSite>& sites, u32& address);
// The GameCube place of the PC instruction that starts exactly at pc, or 0.
u32 gameCubeAtPc(u32 pc);

}  // namespace mh
