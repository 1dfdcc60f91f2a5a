// The hooks of changed operands that mean nothing on the GameCube: a function's address that
// became another function's, and an absolute memory operand that now names another variable.
#pragma once
#include "ctx.h"
#include "modhost/bridge/pcmap.h"

namespace mh {

// Puts the new function's GameCube address into the register that the replaced addi or ori
// wrote: a described function's copy (found at each run), else the mod function's trampoline.
struct functionAddressHook {
    u32 reg;
    const FuncMap* function;   // null: trampoline
    u32 trampoline;
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// Performs the replaced load or store on the new variable, in mod memory or in game memory, at
// the offset from the old variable that the game's access has.
struct movedVariableHook {
    u32 word;
    const DataMap* oldVariable;   // may be null
    u32 oldAddress;
    bool toModMemory;
    u32 newAddress;
    const DataMap* newVariable;   // null with toModMemory
    u32 operator()(rt::Ctx& ctx, u32 pc) const;
};

// The load or store the word encodes, at the address of mod memory (little-endian) or of game
// memory (big-endian), with the context's registers.
void movedVariableAccess(rt::Ctx& ctx, u32 word, u32 address, bool toModMemory);

}  // namespace mh
