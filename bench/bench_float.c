/* Steps of a small n-body system in double precision (pairwise forces, inverse square roots by
   Newton steps: the 750 has no square root) and a single-precision 4x4 transform of a point
   cloud, the two shapes of floating-point work a game spends its time on. */
#include "bench_data.h"
/* Seeds bodies and points from one generator, then alternates a body step with a transform of the
   points. Each transformed cloud becomes the next round's input, and the first body's x sets the
   matrix's x translation, so the work of both parts reaches the digest. */
#define BODIES 24
#define POINTS 256
static PAGE_ALIGNED double px[BODIES], py[BODIES], pz[BODIES], vx[BODIES], vy[BODIES], vz[BODIES], mass[BODIES];
static PAGE_ALIGNED float cloud[POINTS][4], moved[POINTS][4];

/* x must be positive. Halving the bit pattern halves the exponent, and subtracting it from the
   constant gives a first guess that the Newton steps refine: for x = 4 the guess is about 0.483,
   and one step brings it to about 0.499. */
static double invSqrt(double x) {
    union { double d; unsigned long long u; } v;
    v.d = x;
    v.u = 0x5FE6EB50C7B537A9ULL - (v.u >> 1);
    double y = v.d;
    for (int i = 0; i < 4; ++i) y = y * (1.5 - 0.5 * x * y * y);
    return y;
}

static void bodyStep(double dt) {
    for (int i = 0; i < BODIES; ++i)
        for (int j = i + 1; j < BODIES; ++j) {
            double dx = px[j] - px[i], dy = py[j] - py[i], dz = pz[j] - pz[i];
            /* The added 0.01 keeps the argument positive even when two bodies coincide. */
            double inv = invSqrt(dx * dx + dy * dy + dz * dz + 0.01);
            double f = inv * inv * inv * dt;
            /* Each pair is visited once, so both bodies are updated here with opposite signs, each
               by the other's mass. */
            vx[i] += dx * f * mass[j]; vy[i] += dy * f * mass[j]; vz[i] += dz * f * mass[j];
            vx[j] -= dx * f * mass[i]; vy[j] -= dy * f * mass[i]; vz[j] -= dz * f * mass[i];
        }
    /* Positions move only after every pair is done; moving them earlier would mix old and new
       positions in the forces. */
    for (int i = 0; i < BODIES; ++i) {
        px[i] += vx[i] * dt; py[i] += vy[i] * dt; pz[i] += vz[i] * dt;
    }
}

static void transform(const float m[4][4]) {
    /* Results go to a second array because each row reads all four old coordinates. */
    for (int p = 0; p < POINTS; ++p)
        for (int r = 0; r < 4; ++r)
            moved[p][r] = m[r][0] * cloud[p][0] + m[r][1] * cloud[p][1] + m[r][2] * cloud[p][2] + m[r][3] * cloud[p][3];
}

static unsigned kernel(void) {
    unsigned state = 2024;
    for (int i = 0; i < BODIES; ++i) {
        state = state * 1664525u + 1013904223u; px[i] = (double)(state >> 8) / 16777216.0 - 0.5;
        state = state * 1664525u + 1013904223u; py[i] = (double)(state >> 8) / 16777216.0 - 0.5;
        state = state * 1664525u + 1013904223u; pz[i] = (double)(state >> 8) / 16777216.0 - 0.5;
        vx[i] = vy[i] = vz[i] = 0.0;
        mass[i] = 1.0 + (double)(i & 3);
    }
    for (int p = 0; p < POINTS; ++p) {
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            cloud[p][k] = (float)(state >> 8) / 16777216.0f;
        }
        /* With w at 1 the matrix's last column acts as a translation, and its bottom row keeps w
           at 1. */
        cloud[p][3] = 1.0f;
    }
    float m[4][4] = {{0.8f, -0.6f, 0.0f, 0.1f}, {0.6f, 0.8f, 0.0f, -0.2f}, {0.0f, 0.0f, 1.0f, 0.3f}, {0, 0, 0, 1}};
    for (int round = 0; round < 1200; ++round) {
        bodyStep(0.0005);
        transform(m);
        for (int p = 0; p < POINTS; ++p)
            for (int k = 0; k < 4; ++k) cloud[p][k] = moved[p][k];
        m[0][3] = (float)(px[0] * 0.001);
    }
    union { double d; unsigned long long u; } e;
    union { float f; unsigned u; } c;
    unsigned h = 2166136261u;
    for (int i = 0; i < BODIES; ++i) {
        e.d = px[i] + py[i] + pz[i];
        /* The shift leaves 24 bits: sign, 11 exponent bits and the top 12 of the fraction. */
        h = (h ^ (unsigned)(e.u >> 40)) * 16777619u;  /* the top bits: native code may round differently */
    }
    c.f = cloud[7][0];
    return h ^ (c.u >> 16);
}

#ifndef KERNEL_RUNS
#define KERNEL_RUNS 55
#endif
#include "bench_main.h"
