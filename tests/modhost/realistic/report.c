#include "report.h"

#include <stdarg.h>
#include <stdio.h>

__declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);

void report(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    OutputDebugStringA(line);
}

// The C runtime's data, referenced without dllimport: the linker imports it all the same and
// leaves a pseudo-relocation, which the start files resolve through VirtualProtect at load.
extern int __mb_cur_max;
extern int* _imp____mb_cur_max;
static int* const kAutoImported = &__mb_cur_max;

int importedDataResolved(void) { return kAutoImported == _imp____mb_cur_max; }
