// The patch hooks of inserted and redirected calls and jumps. Each owns the values it was made
// with and its own copy of the instruction's register map; the interpreter runs it when the
// game reaches its word and goes on where it says.
#pragma once
#include "ctx.h"
#include "modhost/bridge/pcmap.h"

namespace mh {

// Mod code called in front of the game's instruction; the game's registers stay as they were.
struct callBeforeHook {
    u32 pcTarget, returnAddress;
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// Mod code called after the game's instruction, which is the word kept.
struct callAfterHook {
    u32 word, pcTarget, returnAddress;
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// Mod code called when the branch kept goes to its own target.
struct callOnBranchHook {
    u32 word, branchTarget, pcTarget, returnAddress;
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// A bl pointed at another described game function.
struct gameCallHook {
    const FuncMap* callee;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// A bl pointed at mod code; the result lands in r3 or f1 by the old callee's signature.
struct modCallHook {
    u32 pcTarget, returnAddress;
    const FuncMap* signature;   // null: the default signature
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// A jump into mod code after the game's instruction.
struct jumpAfterHook {
    u32 word, pcTarget;
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// A jump into mod code in place of the game's branch.
struct jumpHook {
    u32 pcTarget;
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// A conditional jump into mod code: taken when the game's branch goes the PC jump's way.
struct conditionalJumpHook {
    u32 word;
    bool inv;
    u32 pcTarget;
    RegisterMap registers;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

}  // namespace mh
