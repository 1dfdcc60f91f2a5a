// The frontend: owns the main thread from the end of start-up until the process ends.
#pragma once
#include "ctx.h"

namespace rt {

// Starts the game thread on the body and runs the main loop; ends the process with code 0
// when the frame limit (0 = none) is reached or the run is asked to stop. Does not return.
[[noreturn]] void runFrontend(int argc, char** argv, bool headless, u64 frameLimit, void (*gameThreadBody)());

}  // namespace rt
