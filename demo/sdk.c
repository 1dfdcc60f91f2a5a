/* The SDK functions the demo calls beside the DVD, thread and card code: the runtime
   replaces each with host code, except AIStartDMA, whose body it runs first. */
#include "demo.h"

#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void OSResetSystem(int reset, unsigned code, int forceMenu) {
    (void)reset, (void)code, (void)forceMenu;
    for (;;) {}
}
SDK void VISetNextFrameBuffer(void* fb) { (void)fb; }
SDK void ARStartDMA(u32 type, u32 mainmem, u32 aram, u32 length) { (void)type, (void)mainmem, (void)aram, (void)length; }
SDK void AIStartDMA(void) { *(volatile u16*)0xCC005036 |= 0x8000; }
SDK int PADInit(void) { return 1; }
SDK u32 PADRead(PADStatus* status) {
    (void)status;
    return 0;
}
