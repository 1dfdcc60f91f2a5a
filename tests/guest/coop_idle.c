/* A program that keeps the console busy waiting for a few seconds, as a game would between
   frames, so a co-op session can meet its partner meanwhile; then it resets the console. */
#include "e2e/guest.h"
#include "sched/os_threads.h"

#define TICKS_PER_MS 40500

static OSAlarm s_tick;
static OSThreadQueue s_queue;

static void ticked(OSAlarm* alarm, void* context) {
    (void)alarm, (void)context;
    OSWakeupThread(&s_queue);
}

int main(void) {
    __OSThreadInit();
    OSReport("waiting program runs\n");
    OSSetPeriodicAlarm(&s_tick, OSGetTime(), 50 * TICKS_PER_MS, ticked);
    for (int i = 0; i < 400; ++i) OSSleepThread(&s_queue);   /* 20 seconds */
    OSReport("waiting program ends\n");
    OSResetSystem(0, 0, 0);
    return 0;
}
