/* The two SDK functions of the kernels for the native build. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void OSReport(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
}

void OSResetSystem(int reset, unsigned code, int forceMenu) {
    (void)reset; (void)code; (void)forceMenu;
    fflush(stdout);
    exit(0);
}
