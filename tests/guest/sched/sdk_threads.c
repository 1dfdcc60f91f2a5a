/* The SDK's thread and alarm functions as the program links them. The runtime replaces
   every one with host code; __OSThreadInit's own body (run by the host handler first) makes
   the boot thread's record current, as the SDK's does. */
#include "os_threads.h"

#define SDK __attribute__((noinline, noipa, used))

static OSThread s_bootThread;

SDK void __OSThreadInit(void) {
    *(int*)(s_bootThread.raw + 0x2D0) = 16;
    *(int*)(s_bootThread.raw + 0x2D4) = 16;
    *(OSThread**)0x800000E4 = &s_bootThread;
}
SDK int OSCreateThread(OSThread* t, OSThreadFn fn, void* param, void* stack, unsigned stackSize, int priority,
                       unsigned short attr) {
    (void)t, (void)fn, (void)param, (void)stack, (void)stackSize, (void)priority, (void)attr;
    return 0;
}
SDK int OSResumeThread(OSThread* t) { return t != 0; }
SDK int OSSuspendThread(OSThread* t) { return t != 0; }
SDK void OSSleepThread(OSThreadQueue* q) { (void)q; }
SDK void OSWakeupThread(OSThreadQueue* q) { (void)q; }
SDK void OSExitThread(void* value) {
    (void)value;
    for (;;) {}
}
SDK int OSJoinThread(OSThread* t, void** value) { return t != 0 && value != 0; }
SDK int OSSetThreadPriority(OSThread* t, int priority) { return t != 0 && priority != 0; }
SDK void OSSetAlarm(OSAlarm* alarm, long long ticks, OSAlarmHandler handler) { (void)alarm, (void)ticks, (void)handler; }
SDK void OSSetPeriodicAlarm(OSAlarm* alarm, long long start, long long period, OSAlarmHandler handler) {
    (void)alarm, (void)start, (void)period, (void)handler;
}
SDK void OSCancelAlarm(OSAlarm* alarm) { (void)alarm; }
SDK OSThread* OSGetCurrentThread(void) { return *(OSThread**)0x800000E4; }
SDK long long OSGetTime(void) {
    unsigned hi, lo, again;
    do {
        __asm__ volatile("mftbu %0" : "=r"(hi));
        __asm__ volatile("mftb %0" : "=r"(lo));
        __asm__ volatile("mftbu %0" : "=r"(again));
    } while (hi != again);
    return (long long)hi << 32 | lo;
}
