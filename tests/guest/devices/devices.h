/* What the device test program sees of the console SDK. */
#pragma once

typedef void (*InterruptHandler)(int n, void* context);
typedef void (*AIDCallback)(void);

extern AIDCallback g_aiCallback;

int OSEnableInterrupts(void);
void __OSSetInterruptHandler(int n, InterruptHandler handler);
void VIInit(void);
void AIInit(void* stack);
void AIInitDMA(unsigned addr, unsigned length);
void AIStartDMA(void);
void AIStopDMA(void);
void __ARChecksize(void);
void ARStartDMA(unsigned direction, unsigned mainAddr, unsigned aramAddr, unsigned length);
