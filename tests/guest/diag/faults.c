/* Guest functions the crash tests call from the host: a store through a pointer and a
   recursion without end. Run as a program, it recurses until the host stack overflows. */
#define GUEST __attribute__((noinline, used))

GUEST void pokeWord(volatile unsigned* p, unsigned v) { *p = v; }

/* Not a tail call: the volatile read after the call keeps every frame. */
GUEST int recurse(int n) {
    volatile int keep = n;
    return recurse(n + 1) + keep;
}

int main(void) { return recurse(0); }
