/* SDK functions of the console build. The runtime replaces both with host code. */
#define SDK __attribute__((noinline, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void OSResetSystem(int reset, unsigned code, int forceMenu) {
    (void)reset; (void)code; (void)forceMenu;
    for (;;) {}
}
