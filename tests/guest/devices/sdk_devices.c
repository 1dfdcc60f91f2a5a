/* The SDK's VI, AI, AR and OS interrupt functions as the program links them. The runtime
   replaces VIInit, AIInit, AIStartDMA, __ARChecksize and ARStartDMA with host code; VIInit's and
   AIStartDMA's own bodies (run by their handlers first) program the hardware registers, and
   __OSSetInterruptHandler is the game's own, which AIInit's handler calls. */
#include "devices.h"

#define SDK __attribute__((noinline, noipa, used))

#define REG16(a) (*(volatile unsigned short*)(a))

SDK int OSEnableInterrupts(void) { return 0; }
SDK void __OSSetInterruptHandler(int n, InterruptHandler handler) { ((InterruptHandler*)0x80003040)[n] = handler; }
SDK void VIInit(void) { REG16(0xCC002030) = 0; }
SDK void AIInit(void* stack) { (void)stack; }
SDK void AIInitDMA(unsigned addr, unsigned length) {
    REG16(0xCC005030) = (unsigned short)(addr >> 16 & 0x3FF);
    REG16(0xCC005032) = (unsigned short)(addr & 0xFFE0);
    REG16(0xCC005036) = (unsigned short)((REG16(0xCC005036) & 0x8000) | (length >> 5));
}
SDK void AIStartDMA(void) { REG16(0xCC005036) |= 0x8000; }
SDK void AIStopDMA(void) { REG16(0xCC005036) &= 0x7FFF; }
SDK void __ARChecksize(void) {}
SDK void ARStartDMA(unsigned direction, unsigned mainAddr, unsigned aramAddr, unsigned length) {
    (void)direction, (void)mainAddr, (void)aramAddr, (void)length;
}

/* The SDK's handlers that AIInit installs; the program's own code runs inside the first. */
SDK void __AIDHandler(int n, void* context) {
    (void)n, (void)context;
    if (g_aiCallback) g_aiCallback();
}
SDK void __AISHandler(int n, void* context) { (void)n, (void)context; }
