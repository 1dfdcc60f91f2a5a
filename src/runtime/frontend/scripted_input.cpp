#include "runtime/frontend/scripted_input.h"

#include <atomic>

namespace rt {

namespace {

std::atomic<u64> s_frame{0};

}  // namespace

void setScriptFrame(u64 frame) { s_frame.store(frame, std::memory_order_relaxed); }

// This build reads no input scripts.
u16 scriptedButtons() { return 0; }
bool scriptedRun() { return false; }

}  // namespace rt
