// Queued interrupts: closures that run on the interrupt context, on the host thread that
// holds the guest CPU, at the guest's safe points while external interrupts are enabled.
#pragma once
#include <deque>
#include <functional>
#include <mutex>

#include "ctx.h"

namespace rt {

extern Ctx g_irqCtx;   // the interrupt context; its thread is sched::g_idleThread

// Queues hardware interrupt n: hostFn (may be null) sets the device's status bit, then the
// guest handler of n in the handler table runs, when there is one.
void raiseInterrupt(u32 n, void (*hostFn)());

}  // namespace rt

namespace rt::sched {

inline constexpr u32 kIrqHandlerTable = 0x80003040;

using InterruptFn = std::function<void(Ctx&)>;

// First in, first out; guarded by g_mutex. Never destroyed: device threads may still
// queue while the process ends.
extern std::deque<InterruptFn>& g_interrupts;
extern u32 g_irqStackTop;   // guest address of the interrupt stack's top, 0 until taken

// Takes the 64 KiB interrupt stack from the host arena, once.
void takeIrqStack();
// May run the whole queue on the calling thread when no guest thread holds the CPU, so the
// caller must hold no lock a closure takes.
void queueInterrupt(InterruptFn fn);
// Runs the queue empty; lock holds g_mutex on entry and exit and is released around each closure.
void runInterrupts(std::unique_lock<std::mutex>& lock);
// Services the queue at a safe point of the calling thread's context.
void serviceInterrupts(Ctx& c);
// Runs a host wait of a guest thread without holding the guest CPU.
void withCpuReleased(const std::function<void()>& fn);

}  // namespace rt::sched
