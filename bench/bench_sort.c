/* Sorting: insertion sort of random arrays, then a binary search over each sorted one. */
#include "bench_data.h"
#ifndef COUNT
#define COUNT 3000
#endif
/* Each round refills the array, sorts it in place and then searches it, so the searches rely on
   the sort having finished. */
static PAGE_ALIGNED int values[COUNT];

static unsigned kernel(void) {
    unsigned state = 5, h = 0;
    for (int round = 0; round < 24; ++round) {
        for (int i = 0; i < COUNT; ++i) {
            state = state * 1103515245u + 12345u;
            values[i] = (int)(state >> 8) - (1 << 23);
        }
        for (int i = 1; i < COUNT; ++i) {
            int v = values[i], j = i - 1;
            /* The index is tested first, so values[-1] is never read; equal values are not moved. */
            while (j >= 0 && values[j] > v) {
                values[j + 1] = values[j];
                --j;
            }
            values[j + 1] = v;
        }
        for (int q = 0; q < COUNT; ++q) {
            /* 37 shares no factor with 3000, so each element is looked up once, in scattered
               order. */
            int key = values[(q * 37) % COUNT], lo = 0, hi = COUNT - 1;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                /* Narrows to the first element not below the key, so duplicates yield their lowest
                   index. */
                if (values[mid] < key) lo = mid + 1;
                else hi = mid;
            }
            h += (unsigned)lo;
        }
        h = h * 33u + (unsigned)values[COUNT / 2];
    }
    return h;
}

#define KERNEL_RUNS 8
#include "bench_main.h"
