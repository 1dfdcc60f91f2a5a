/* Compute kernels for comparing translated code with native code and with qemu-ppc. Each
   program includes this file with one of BENCH_INTEGER, BENCH_MEMORY, BENCH_BRANCHY or
   BENCH_FLOAT. */
#pragma once
void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

#if defined(BENCH_INTEGER)
/* Multiply, shift, rotate and add chains on registers. */
static unsigned kernel(void) {
    unsigned a = 1, b = 2, c = 3, h = 0;
    for (unsigned i = 0; i < 150000000u; ++i) {
        a = a * 1664525u + 1013904223u;
        b ^= a >> 7;
        c += (b << 3) | (b >> 29);
        h = (h ^ c) * 16777619u + (a & 0xFF);
    }
    return h ^ a ^ b;
}
#elif defined(BENCH_MEMORY)
/* Sieve passes and strided array updates over a buffer larger than the first-level caches. */
static unsigned char sieve[1 << 21];
static unsigned table[1 << 16];
static unsigned kernel(void) {
    unsigned count = 0;
    for (int pass = 0; pass < 12; ++pass) {
        for (unsigned i = 0; i < sizeof sieve; ++i) sieve[i] = 1;
        for (unsigned i = 2; i * i < sizeof sieve; ++i)
            if (sieve[i])
                for (unsigned j = i * i; j < sizeof sieve; j += i) sieve[j] = 0;
        for (unsigned i = 2; i < sizeof sieve; ++i) count += sieve[i];
        for (unsigned k = 0; k < (1u << 22); ++k) table[(k * 40503u) & 0xFFFF] += k;
    }
    for (unsigned i = 0; i < (1u << 16); ++i) count ^= table[i] * i;
    return count;
}
#elif defined(BENCH_BRANCHY)
/* A small byte-code machine: data-dependent branches and calls in a hot loop. */
static unsigned char code[256];
__attribute__((noinline)) static unsigned step(unsigned acc, unsigned op, unsigned arg) {
    if (op < 40) return acc + arg;
    if (op < 80) return acc ^ (arg << 3);
    if (op < 120) return acc - (arg >> 1);
    if (op < 160) return (acc << 1) | (acc >> 31);
    if (op < 200) return acc * 3;
    return acc & 0x7FFFFFFF ? acc : acc + 1;
}
static unsigned kernel(void) {
    unsigned state = 12345;
    for (int i = 0; i < 256; ++i) {
        state = state * 1103515245u + 12345u;
        code[i] = (unsigned char)(state >> 16);
    }
    unsigned acc = 1;
    for (unsigned n = 0; n < 40000000u; ++n) {
        unsigned op = code[n & 255];
        acc = step(acc, op, n);
        if (acc & 0x10) acc += op;
        else if ((acc & 0x300) == 0x100) acc ^= n;
    }
    return acc;
}
#elif defined(BENCH_FLOAT)
/* Steps of a small n-body system in double precision (pairwise forces, inverse square roots by
   Newton steps: the 750 has no square root) and a single-precision 4x4 transform of a point
   cloud, the two shapes of floating-point work a game spends its time on. */
#define BODIES 24
#define POINTS 256
static double px[BODIES], py[BODIES], pz[BODIES], vx[BODIES], vy[BODIES], vz[BODIES], mass[BODIES];
static float cloud[POINTS][4], moved[POINTS][4];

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
            double inv = invSqrt(dx * dx + dy * dy + dz * dz + 0.01);
            double f = inv * inv * inv * dt;
            vx[i] += dx * f * mass[j]; vy[i] += dy * f * mass[j]; vz[i] += dz * f * mass[j];
            vx[j] -= dx * f * mass[i]; vy[j] -= dy * f * mass[i]; vz[j] -= dz * f * mass[i];
        }
    for (int i = 0; i < BODIES; ++i) {
        px[i] += vx[i] * dt; py[i] += vy[i] * dt; pz[i] += vz[i] * dt;
    }
}

static void transform(const float m[4][4]) {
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
        h = (h ^ (unsigned)(e.u >> 40)) * 16777619u;  /* the top bits: native code may round differently */
    }
    c.f = cloud[7][0];
    return h ^ (c.u >> 16);
}
#endif

int main(void) {
    OSReport("result %08X\n", kernel());
    OSResetSystem(0, 0, 0);
    return 0;
}
