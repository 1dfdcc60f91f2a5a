// Online co-op entry points of start-up.
#pragma once

namespace rt::coop {

// Reads the co-op options of the command line.
void parseArgs(int argc, char** argv);
// Whether this run is a co-op session.
bool inSession();
// The co-op game hooks of a session.
void installHooks();
// The single-player hook; true when it was set.
bool soloInit();

}  // namespace rt::coop
