// Online co-op entry points of start-up.
#pragma once
#include "runtime/hw/pad.h"

namespace rt::coop {

// Reads the co-op options of the command line.
void parseArgs(int argc, char** argv);
// Whether this run is a co-op session.
bool inSession();
// The co-op game hooks of a session.
void installHooks();
// The single-player hook; true when it was set.
bool soloInit();
// Whether the chat input line is open (the game then gets no port-0 input).
bool chatOpen();
// The pads of one PADRead, before the game sees them; a session may record or replace them.
void padFrame(PadStatus pads[kPadPorts]);

}  // namespace rt::coop
