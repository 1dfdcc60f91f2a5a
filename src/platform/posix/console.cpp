/*
 * Turns SIGINT and SIGTERM into a 1 in the caller's flag, and tells whether standard output is a
 * terminal.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {
volatile int* g_interruptFlag = nullptr;
void onInterrupt(int) {
  if (g_interruptFlag) *g_interruptFlag = 1;
}
}  // namespace

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void catchInterrupt(volatile int* flag) {
  // Stored before the handlers are installed, so the first signal already finds it.
  g_interruptFlag = flag;
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace platform
