/* The end of every benchmark program: kernel() is the program's own; its result is printed,
   so the three builds (native, qemu-ppc, recompiled) can be checked against each other. */
#pragma once
void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

int main(void) {
    OSReport("result %08X\n", kernel());
    OSResetSystem(0, 0, 0);
    return 0;
}
