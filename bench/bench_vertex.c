/* A frame's vertex work: 4,096 points through a 3x4 matrix, one small function call a point,
   the shape of a game's per-vertex transform (the console build's function is paired-single
   assembly, bench_vertex_ops.s, as the console's matrix library writes it; the native build's
   is C). */
#include "bench_data.h"
#define POINTS 4096
static PAGE_ALIGNED float in[POINTS][3];
static PAGE_ALIGNED float out[POINTS][3];
static const float mtx[3][4] = {
    {0.8f, -0.6f, 0.0f, 1.5f},
    {0.6f, 0.8f, 0.0f, -2.0f},
    {0.0f, 0.0f, 1.0f, 0.25f},
};

#if defined(__powerpc__)
void psMultVec(const float m[3][4], const float* v, float* to);
#else
static __attribute__((noinline)) void psMultVec(const float m[3][4], const float* v, float* to) {
    for (int r = 0; r < 3; ++r) to[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3];
}
#endif

static unsigned kernel(void) {
    unsigned state = 5;
    for (int i = 0; i < POINTS; ++i)
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            in[i][k] = (float)(state >> 16) / 4096.0f;
        }
    for (int round = 0; round < 2400; ++round)
        for (int i = 0; i < POINTS; ++i) psMultVec(mtx, in[i], out[i]);
    /* Rounding differs between the builds: only a coarse digest. */
    unsigned h = 0;
    for (int i = 0; i < POINTS; i += 61) h = h * 31u + (unsigned)(int)(out[i][0] + out[i][1] + out[i][2]);
    return h;
}

#define KERNEL_RUNS 8
#include "bench_main.h"
