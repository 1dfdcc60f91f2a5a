// Calls between mod code and game code: mod code that enters the PC executable calls the
// GameCube copy of a described PC function (or ends the run of mod code it belongs to), and
// mod code that enters the GameCube window calls game code directly.
#pragma once
#include "ctx.h"
#include "modhost/bridge/pcmap.h"
#include "modhost/x86/cpu.h"

namespace mh {

// Runs the game function at target for x86 code on the game context of the innermost run, the
// x86 arguments and result moved by the signature, and returns to the x86 caller. Outside a
// run, or without a target, it returns 0 with one line per named address.
void callGameFunction(Cpu& cpu, u32 target, const FuncMap& signature, u32 named);
// The x86 caller's arguments into the context's argument registers.
void setGameCallArgs(const Cpu& cpu, rt::Ctx& ctx, const FuncMap* signature);

}  // namespace mh
