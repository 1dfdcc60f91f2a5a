// The loaded game module and guest memory.
#pragma once
#include <string>

#include "ctx.h"
#include "modules.h"

namespace rt {

extern GameModule* g_game;   // the loaded module's record, null until loaded

inline constexpr const char* kModuleEntry = "zprx_game_module";
inline constexpr const char* kMessageBoxTitle = "Zephyrun: Recompiled";
// The two refusals of a module; they name the launcher's program file as this platform does.
std::string notSetUpText();
std::string otherVersionText();

// Loads the module beside the program file and checks it; on refusal reports why (standard
// error, and a message box unless headless) and returns false.
bool loadGameModule(bool headless);
// Accepts a module record: carries the runtime's pending word and trace setting into it and
// points the runtime at the module's words. False for a null record, another abi, or a
// record with a field missing or out of bounds.
bool acceptGameModule(GameModule* m);
// Turns the trace of guest function entries on or off: the runtime's flag and, once a module
// is loaded, the trace flag of every main.dol function's slot.
void setTraceOn(bool on);
// Sets or clears entry flags (kEntryOverride ...) of a loaded module's slot, atomically: the
// game's threads test the byte as they enter the function.
void setEntryFlags(u32 slot, u8 flags, bool on);
// Writes the runtime's guest memory base into the module's copy.
void setModuleMem();

}  // namespace rt
