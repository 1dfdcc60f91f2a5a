// The host's pad state, handed from the main thread's polling to the game thread's PADRead,
// and the kit's log and ImGui callbacks.
#pragma once
#include <cstdint>

#include "kit/pad.h"
#include "runtime/hw/pad.h"

struct ImFont;

namespace rt {

// Game thread: copies the latest host pad state of ports 0 to 3 (guest layout) in one hold of
// the input mutex, with ZPR_PRESS's buttons of the game's current frame on port 0. A port
// without a pad carries a non-zero error byte.
void readHostPads(PadStatus out[kPadPorts]);

// Main thread: replaces the host pad state in one hold of the input mutex.
void storeHostPads(const PadStatus in[kPadPorts]);

// Main thread, once per pass: reads the kit's pads, adds scripted input and stores the result.
void pollHostInput();

// Adds a scripted button mask to port 0: bits 0-13 press buttons, then the stick follows
// bits 14 (left), 15 (right), up, down, left and right, each later rule winning.
void applyScriptedButtons(aurora::PADStatus& port0, u16 mask);

// The keyboard binding of port 0; false when the kit refuses it (after PADInit).
bool bindDefaultKeyboard();

// The port 0 buttons the keyboard binding makes from the keys down now.
u16 keyboardMadeButtons();

// The kit's log callback: filtered by ZPR_AURORA_LOG (default 2), repeats folded, level 4 aborts.
void auroraLog(int level, const char* module, const char* message, std::uint32_t length);

// The kit's ImGui-init callback: the overlay's font.
ImFont* onImGuiInit();

}  // namespace rt
