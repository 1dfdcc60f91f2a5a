/* Recursion: deep and branching calls, mutual recursion, recursive sorting. */
#include "guest.h"

/* Each routine runs on fixed inputs and main prints what it returns, so a stack frame or saved
   register lost across nested calls would show as a changed number. The array to sort comes from a
   fixed seed, which keeps the output repeatable. */
__attribute__((noinline)) static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
__attribute__((noinline)) static unsigned ack(unsigned m, unsigned n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}
static int isOdd(unsigned n);
__attribute__((noinline)) static int isEven(unsigned n) { return n == 0 ? 1 : isOdd(n - 1); }
__attribute__((noinline)) static int isOdd(unsigned n) { return n == 0 ? 0 : isEven(n - 1); }
__attribute__((noinline)) static unsigned hanoi(int n, int from, int to, int via) {
    if (n == 0) return 0;
    return hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from);
}
__attribute__((noinline)) static void quicksort(int* a, int lo, int hi) {
    if (lo >= hi) return;
    /* The pivot is held by value because the swaps below may move its element. For lo 0 and hi 63
       it starts as a[31]. */
    int p = a[(lo + hi) / 2], i = lo, j = hi;
    while (i <= j) {
        while (a[i] < p) ++i;
        while (a[j] > p) --j;
        if (i <= j) { int t = a[i]; a[i] = a[j]; a[j] = t; ++i; --j; }
    }
    /* Here j < i, so the two ranges never overlap, and an element left between them equals the
       pivot. */
    quicksort(a, lo, j);
    quicksort(a, i, hi);
}

int main(void) {
    OSReport("fib %u %u\n", fib(20), fib(25));
    OSReport("ack %u %u\n", ack(2, 3), ack(3, 3));
    OSReport("even %d %d odd %d\n", isEven(1000), isEven(777), isOdd(501));
    OSReport("hanoi %u\n", hanoi(12, 1, 3, 2));
    int a[64];
    unsigned state = 5;
    for (int i = 0; i < 64; ++i) a[i] = (int)(nextRandom(&state) % 1000) - 500;
    quicksort(a, 0, 63);
    unsigned h = 0;
    /* Negative elements wrap to unsigned, and the multiply makes the hash depend on order. */
    for (int i = 0; i < 64; ++i) h = h * 33 + (unsigned)a[i];
    OSReport("sorted %d %d %d %08X\n", a[0], a[32], a[63], h);
    OSResetSystem(0, 0, 0);
    return 0;
}
