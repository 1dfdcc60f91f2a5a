#include "runtime/core/irq.h"

#include "runtime/core/sched.h"

namespace rt::sched {

std::deque<InterruptFn> g_interrupts;

void serviceInterrupts(Ctx& c) {
    if (!(c.msr & 0x8000) || t_inInterrupt) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Nothing queues interrupts until the devices and the scheduler run; an empty queue
    // only clears the pending word.
    if (g_interrupts.empty()) *g_irqPendingPtr = 0;
}

}  // namespace rt::sched
