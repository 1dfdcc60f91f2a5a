/* Recursion: a naive Fibonacci, and a recursive quicksort of a random array. */
#include "bench_data.h"
#define COUNT 20000
static PAGE_ALIGNED int values[COUNT];

/* Two calls per level without memory of earlier results: fib(30) makes 2,692,537 calls. */
__attribute__((noinline)) static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static void quicksort(int* v, int lo, int hi) {
    if (lo >= hi) return;
    int pivot = v[(lo + hi) / 2], i = lo, j = hi;
    /* Both scans stop at values equal to the pivot, which keeps them inside the range. Afterwards
       lo..j holds nothing above the pivot and i..hi nothing below it; an element left between them
       is already in place. */
    while (i <= j) {
        while (v[i] < pivot) ++i;
        while (v[j] > pivot) --j;
        if (i <= j) {
            int t = v[i];
            v[i++] = v[j];
            v[j--] = t;
        }
    }
    quicksort(v, lo, j);
    quicksort(v, i, hi);
}

static unsigned kernel(void) {
    unsigned h = fib(30);
    unsigned state = 11;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < COUNT; ++i) {
            state = state * 1664525u + 1013904223u;
            values[i] = (int)(state >> 4);
        }
        quicksort(values, 0, COUNT - 1);
        h = h * 31u + (unsigned)values[COUNT / 3];
    }
    return h;
}

#define KERNEL_RUNS 15
#include "bench_main.h"
