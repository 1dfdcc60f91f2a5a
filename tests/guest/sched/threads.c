/* Guest threads and alarms end to end: creation, resumption, self-suspension, sleep and
   wake-up, joins with exit values, one-shot and periodic alarms, and a reset with an
   alarm still armed. Every line it prints comes in one order only. */
#include "../e2e/guest.h"
#include "os_threads.h"

#define TICKS_PER_MS 40500

static OSThread s_a, s_b, s_c;
static unsigned char s_stacks[3][0x4000] __attribute__((aligned(8)));
static OSThreadQueue s_queue, s_alarmQueue;
static OSAlarm s_alarm, s_periodic, s_last;
/* Volatile because periodicFired changes it from the alarm while main reads it after sleeping. */
static volatile int s_periodicFires;

static void* threadA(void* param) {
    OSReport("A starts with %d and sleeps\n", (int)param);
    OSSleepThread(&s_queue);
    OSReport("A woke\n");
    return (void*)0xA;
}

/* A and B share priority 20, below the boot thread's 16, so neither runs until main blocks in its
   first join. A was resumed first and is already asleep on s_queue when B wakes it, and B then
   finishes before A continues. */
static void* threadB(void* param) {
    (void)param;
    OSReport("B wakes the queue\n");
    OSWakeupThread(&s_queue);
    OSReport("B goes on: equal priority does not switch\n");
    return (void*)0xB;
}

/* Priority 10 beats the boot thread's 16, so C runs inside main's first OSResumeThread and hands
   control back by suspending itself. The second resume lets it finish before main reaches the
   joins. */
static void* threadC(void* param) {
    (void)param;
    OSReport("C runs at once and suspends itself\n");
    OSSuspendThread(OSGetCurrentThread());
    OSReport("C resumed, exits\n");
    OSExitThread((void*)0xC);
    OSReport("not reached\n");
    return 0;
}

/* Fifty frames down, then the thread exits from the bottom: its host thread unwinds
   through every translated (or interpreted) frame. */
static __attribute__((noinline)) int deep(int n) {
    /* From n = 50 this is reached in the 51st activation. The pending additions never happen, so
       the join yields 0xD and not a sum. */
    if (n == 0) OSExitThread((void*)0xD);
    return deep(n - 1) + n;
}

/* The same through calls that are branches without link. */
static int tailB(int n);
/* Only tailA lowers n; tailB passes it on unchanged, so a depth of 50 enters tailA 51 times and
   tailB 50 times. */
static __attribute__((noinline)) int tailA(int n) {
    if (n == 0) OSExitThread((void*)0xE);
    return tailB(n - 1);
}
static __attribute__((noinline)) int tailB(int n) { return tailA(n); }

static void* threadD(void* param) {
    OSReport("D goes %d deep\n", (int)param);
    return (void*)deep((int)param);
}

static void* threadE(void* param) {
    OSReport("E goes %d deep by tail calls\n", (int)param);
    return (void*)tailA((int)param);
}

static void alarmFired(OSAlarm* alarm, void* context) {
    (void)context;
    OSReport("alarm %s\n", alarm == &s_alarm ? "one-shot" : "other");
    OSWakeupThread(&s_alarmQueue);
}

static void periodicFired(OSAlarm* alarm, void* context) {
    (void)context;
    /* The third firing cancels the alarm before waking main, so the count stays at 3 when main
       prints it. */
    if (++s_periodicFires == 3) {
        OSCancelAlarm(alarm);
        OSWakeupThread(&s_alarmQueue);
    }
}

static void lastFired(OSAlarm* alarm, void* context) { (void)alarm, (void)context; }

static void join(OSThread* t, const char* name) {
    void* value = 0;
    OSJoinThread(t, &value);
    OSReport("joined %s: %x\n", name, (unsigned)value);
}

int main(void) {
    __OSThreadInit();
    OSReport("boot thread runs\n");
    OSCreateThread(&s_a, threadA, (void*)7, s_stacks[0] + sizeof s_stacks[0], sizeof s_stacks[0], 20, 0);
    OSCreateThread(&s_b, threadB, 0, s_stacks[1] + sizeof s_stacks[1], sizeof s_stacks[1], 20, 0);
    OSCreateThread(&s_c, threadC, 0, s_stacks[2] + sizeof s_stacks[2], sizeof s_stacks[2], 10, 0);
    OSResumeThread(&s_a);
    OSResumeThread(&s_b);
    OSReport("A and B resumed, neither runs yet\n");
    OSResumeThread(&s_c);
    OSReport("boot thread again; resumes C\n");
    OSResumeThread(&s_c);
    join(&s_a, "A");
    join(&s_b, "B");
    join(&s_c, "C");

    /* The records and stacks of A and B are used again here, which is possible only because both
       threads were joined above. */
    OSCreateThread(&s_a, threadD, (void*)50, s_stacks[0] + sizeof s_stacks[0], sizeof s_stacks[0], 10, 0);
    OSCreateThread(&s_b, threadE, (void*)50, s_stacks[1] + sizeof s_stacks[1], sizeof s_stacks[1], 10, 0);
    OSResumeThread(&s_a);
    OSResumeThread(&s_b);
    join(&s_a, "D");
    join(&s_b, "E");

    OSSetAlarm(&s_alarm, 2 * TICKS_PER_MS, alarmFired);
    OSReport("boot thread sleeps until the alarm\n");
    OSSleepThread(&s_alarmQueue);
    OSReport("boot thread woke\n");

    OSSetPeriodicAlarm(&s_periodic, OSGetTime(), TICKS_PER_MS, periodicFired);
    OSSleepThread(&s_alarmQueue);
    OSReport("periodic alarm fired %d times\n", s_periodicFires);

    /* Nothing cancels this alarm, and its handler does nothing, so it is still periodic and armed
       when OSResetSystem is called. */
    OSSetPeriodicAlarm(&s_last, OSGetTime(), TICKS_PER_MS, lastFired);
    OSReport("reset with an alarm armed\n");
    OSResetSystem(0, 0, 0);
    return 0;
}
