// The interpreter's instruction families, one unit each, as the recompiler's translators are
// organised: the dispatch by primary opcode in exec.cpp calls them.
#pragma once
#include "runtime/interp/interp.h"

namespace rt::interp {

// Integer arithmetic, logic and compares with an immediate: opcodes 7, 8, 10 to 15, 24 to 29.
void execIntegerImm(Ctx& c, u32 pc, u32 word);
// rlwimi, rlwinm, rlwnm: opcodes 20, 21, 23.
void execRotate(Ctx& c, u32 word);
// A trap: each set bit of `to` compares a with b; any hit calls Ctx::trap at pc.
void execTrap(Ctx& c, u32 pc, u32 to, u32 a, u32 b);
// Opcode 19 apart from the branches: mcrf, the condition-register logic, isync.
void execCrForm(Ctx& c, u32 pc, u32 word);
// Opcode 31.
void execOp31(Ctx& c, u32 pc, u32 word);
// Loads and stores with a displacement: opcodes 32 to 55.
void execLoadStore(Ctx& c, u32 word);
// psq_l, psq_lu, psq_st, psq_stu: opcodes 56, 57, 60, 61.
void execQuantized(Ctx& c, u32 word);
// b, bc, bclr, bcctr; calls leave through the dispatch. The next pc.
u32 execBranch(Ctx& c, u32 pc, u32 word, const InterpRange& range);

// A memory access of one register, shared by the displacement and the indexed forms.
enum class Access { Lwz, Lbz, Lhz, Lha, Lwbr, Lhbr, Lfs, Lfd, Stw, Stb, Sth, Stwbr, Sthbr, Stfs, Stfd, Stfiw };
inline bool isStore(Access a) { return a >= Access::Stw; }
// Performs the access of register reg at ea, element by element through the guest-memory rules.
void access(Ctx& c, Access kind, u32 reg, u32 ea);
// The update forms: loads write the base register before the load (a loaded rD equal to it
// wins), stores after the store.
inline void accessUpdate(Ctx& c, Access kind, u32 reg, u32 base, u32 ea) {
    if (isStore(kind)) {
        access(c, kind, reg, ea);
        c.r[base] = ea;
    } else {
        c.r[base] = ea;
        access(c, kind, reg, ea);
    }
}

// The effective address of a displacement or indexed form without update: register 0 reads 0.
inline u32 baseOr0(const Ctx& c, u32 a) { return a ? c.r[a] : 0; }

}  // namespace rt::interp
