/* What the thread test program sees of the console SDK's OS library. */
#pragma once

/* Opaque storage that callers pass by address only. __OSThreadInit writes the priority 16 into the
   words at 0x2D0 and 0x2D4 of raw, so those offsets must stay inside the array. */
typedef struct OSThread {
    unsigned char raw[0x318];
} __attribute__((aligned(8))) OSThread;

typedef struct OSThreadQueue {
    OSThread* head;
    OSThread* tail;
} OSThreadQueue;

typedef struct OSAlarm {
    unsigned char raw[0x28];
} __attribute__((aligned(8))) OSAlarm;

typedef void* (*OSThreadFn)(void* param);
typedef void (*OSAlarmHandler)(OSAlarm* alarm, void* context);

void __OSThreadInit(void);
/* stack is the high end of the area, since PowerPC stacks grow downward. The new thread does not
   run until OSResumeThread, and a lower priority number is more urgent. */
int OSCreateThread(OSThread* t, OSThreadFn fn, void* param, void* stack, unsigned stackSize, int priority,
                   unsigned short attr);
int OSResumeThread(OSThread* t);
int OSSuspendThread(OSThread* t);
void OSSleepThread(OSThreadQueue* q);
void OSWakeupThread(OSThreadQueue* q);
void OSExitThread(void* value);
int OSJoinThread(OSThread* t, void** value);
int OSSetThreadPriority(OSThread* t, int priority);
void OSSetAlarm(OSAlarm* alarm, long long ticks, OSAlarmHandler handler);
void OSSetPeriodicAlarm(OSAlarm* alarm, long long start, long long period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);
OSThread* OSGetCurrentThread(void);
long long OSGetTime(void);
