// The host's pad state, handed from the main thread's polling to the game thread's PADRead.
#pragma once
#include "runtime/hw/pad.h"

namespace rt {

// Game thread: copies the latest host pad state of ports 0 to 3 (guest layout) in one hold of
// the input mutex. A port without a pad carries a non-zero error byte.
void readHostPads(PadStatus out[kPadPorts]);

// Main thread: replaces the host pad state in one hold of the input mutex.
void storeHostPads(const PadStatus in[kPadPorts]);

}  // namespace rt
