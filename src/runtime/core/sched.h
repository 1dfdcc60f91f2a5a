// The guest thread scheduler's shared state that interrupt service needs.
#pragma once
#include <mutex>

namespace rt::sched {

// Guards the scheduler's state and the interrupt queue.
extern std::mutex g_mutex;
// The calling host thread is running queued interrupts.
extern thread_local bool t_inInterrupt;

}  // namespace rt::sched
