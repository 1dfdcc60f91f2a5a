/* Two-dimensional arrays: an integer matrix product and a transpose, repeated. */
#include "bench_data.h"
#ifndef N
#define N 96
#endif
#ifndef MATRIX_ROUNDS
#define MATRIX_ROUNDS 60
#endif
/* Multiplies a by b into c, then writes the scaled transpose of c back to a, so each round depends
   on the one before. */
static PAGE_ALIGNED int a[N][N], b[N][N], c[N][N];

static unsigned kernel(void) {
    unsigned state = 7;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            state = state * 1664525u + 1013904223u;
            /* The top 12 bits give -2048 to 2047, so with N at 96 a first-round sum is at most
               402,653,184 and fits an int. */
            a[i][j] = (int)(state >> 20) - 2048;
            state = state * 1664525u + 1013904223u;
            b[i][j] = (int)(state >> 20) - 2048;
        }
    unsigned h = 0;
    for (int round = 0; round < MATRIX_ROUNDS; ++round) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                int s = 0;
                for (int k = 0; k < N; ++k) s += a[i][k] * b[k][j];
                c[i][j] = s;
            }
        /* The shift scales the products down before they become factors again. */
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) a[i][j] = (c[j][i] >> 12) + (int)round;
        h = h * 31u + (unsigned)c[round % N][(round * 7) % N];
    }
    return h;
}

#define KERNEL_RUNS 17
#include "bench_main.h"
