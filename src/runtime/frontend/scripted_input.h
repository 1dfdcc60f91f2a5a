// Scripted input for tests and diagnostics, read by the input poll.
#pragma once
#include "ctx.h"

namespace rt {

// The frontend's count of game frames taken, for frame-numbered scripts.
void setScriptFrame(u64 frame);
// The scripted button mask of the current frame: bits 0-13 pad buttons, 14 stick left,
// 15 stick right.
u16 scriptedButtons();
// Whether port 0's stick is held up by the run script.
bool scriptedRun();

}  // namespace rt
