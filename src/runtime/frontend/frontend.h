// The frontend: owns the main thread from the end of start-up until the process ends.
#pragma once
#include <atomic>

#include "ctx.h"

namespace rt {

// Extra width per side of the widened picture in the game's 640-unit screen space; written
// by the frontend once per pass, read on the game thread.
extern std::atomic<float> g_wideExtra;
// Set when the player asks to quit (the overlay menu); the loop ends the run on its next pass.
extern std::atomic<bool> g_quitRequested;

// Places the co-op partner's name tag with the widescreen rewrite's projection of view-space
// points (the game thread's mirrored transform state). Before the game thread starts.
void installNameTagProjector();

// Starts the kit and the game thread on the body and runs the main loop; ends the process
// with code 0 when the window closes, the frame limit (0 = none) is reached or the run is
// asked to stop. Does not return.
[[noreturn]] void runFrontend(int argc, char** argv, bool headless, u64 frameLimit, void (*gameThreadBody)());

}  // namespace rt
