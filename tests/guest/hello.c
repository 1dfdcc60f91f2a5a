/* Prints through the SDK's report function and resets the console. The two SDK functions
   are empty here: the runtime replaces them with its own, so the compiler must
   not look inside them (noipa) or it drops the calls. */
#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void OSResetSystem(int reset, unsigned code, int forceMenu) { (void)reset; (void)code; (void)forceMenu; for (;;) {} }

static volatile int answer = 42;
int scratch[4];

int main(void) {
    scratch[1] = answer;
    OSReport("hello from the guest %d\n", scratch[1]);
    OSResetSystem(0, 0, 0);
    return 0;
}
