/* The quad's turn: a thread of its own sleeps on a queue, and a periodic alarm wakes it 30
   times a second to turn the quad by 4 degrees. */
#include "demo.h"
#include "../tests/guest/sched/os_threads.h"

#define STEPS_PER_SECOND 30
#define DEGREES_PER_STEP 4
#define REPORT_EVERY 30

static OSThread s_thread;
static u8 s_stack[0x4000] __attribute__((aligned(32)));
static OSThreadQueue s_queue;
static OSAlarm s_alarm;
static volatile u32 s_steps;

static void tick(OSAlarm* alarm, void* context) {
    (void)alarm, (void)context;
    OSWakeupThread(&s_queue);
}

static void* animate(void* param) {
    (void)param;
    for (;;) {
        OSSleepThread(&s_queue);
        const u32 steps = s_steps + 1;
        s_steps = steps;
        if (steps % REPORT_EVERY == 0) OSReport("demo: animation step %u\n", steps);
    }
    return 0;
}

static void arm(void) {
    const long long period = TIMEBASE_HZ / STEPS_PER_SECOND;
    OSSetPeriodicAlarm(&s_alarm, OSGetTime() + period, period, tick);
}

void animationStart(void) {
    OSCreateThread(&s_thread, animate, 0, s_stack + sizeof s_stack, sizeof s_stack, 10, 0);
    OSResumeThread(&s_thread);
    arm();
    OSReport("demo: animation thread started, paced by an alarm %u times a second\n", STEPS_PER_SECOND);
}

u32 animationAngle(void) { return s_steps * DEGREES_PER_STEP % 360; }

void animationPause(int paused) {
    if (paused) OSCancelAlarm(&s_alarm);
    else arm();
}
