/*
 * Tells whether standard output is a character device, and turns console interrupts into a 1 in
 * the caller's flag.
 */
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {
volatile int* g_interruptFlag = nullptr;
BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (g_interruptFlag) *g_interruptFlag = 1;
    return TRUE;
}
}  // namespace

bool stdoutIsTerminal() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

void catchInterrupt(volatile int* flag) {
    // The handler runs on another thread, so the flag is set first.
    g_interruptFlag = flag;
    SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace platform
