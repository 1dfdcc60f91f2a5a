// Queued interrupts and their service at the guest's safe points.
#pragma once
#include <deque>
#include <functional>

#include "ctx.h"

namespace rt::sched {

using InterruptFn = std::function<void(Ctx&)>;

// First in, first out; guarded by g_mutex.
extern std::deque<InterruptFn> g_interrupts;

// Services the queue at a safe point of the calling thread's context.
void serviceInterrupts(Ctx& c);

}  // namespace rt::sched
