/* Paired singles: a 2D affine transform of a point cloud, over and over (the console build
   runs it as paired-single assembly, bench_paired_ops.s; the native build as C). */
#include "bench_data.h"
#define POINTS 4096
static PAGE_ALIGNED float points[POINTS][2];
static const float m[6] = {0.8f, 0.6f, -0.6f, 0.8f, 0.01f, -0.02f};

#if defined(__powerpc__)
void psTransform(float* points, const float* m, unsigned pairs);
#else
static void psTransform(float* p, const float* t, unsigned pairs) {
    for (unsigned i = 0; i < pairs; ++i, p += 2) {
        const float x = p[0], y = p[1];
        p[0] = t[0] * x + t[4] + t[2] * y;
        p[1] = t[1] * x + t[5] + t[3] * y;
    }
}
#endif

static unsigned kernel(void) {
    unsigned state = 3;
    for (int i = 0; i < POINTS; ++i) {
        state = state * 1664525u + 1013904223u;
        points[i][0] = (float)(state >> 16) / 65536.0f;
        state = state * 1664525u + 1013904223u;
        points[i][1] = (float)(state >> 16) / 65536.0f;
    }
    for (int round = 0; round < 6000; ++round) psTransform(&points[0][0], m, POINTS);
    /* Rounding differs between the builds: only a coarse digest. */
    unsigned h = 0;
    for (int i = 0; i < POINTS; i += 97) h = h * 31u + (unsigned)(int)(points[i][0] * 16.0f);
    return h;
}

#define KERNEL_RUNS 17
#include "bench_main.h"
