/* What a program of the random C program generator (csmith) expects of its own run-time
   header, for the console test programs: fixed-width types, the overflow-safe arithmetic the
   generator calls instead of the plain operators, and the checksum of the globals, printed
   through OSReport. Written for programs generated with --no-longlong (no 64-bit values, so
   no library helpers). Every safe operation gives its first operand where the plain one is
   undefined or differs between processors (overflow, division by zero, oversized shifts). */
#pragma once
#include <stdint.h>

void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);
#define printf OSReport

static inline int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

/* Signed: the result in 64 bits tells overflow for every type up to 32 bits. */
#define CSMITH_SIGNED(T, MIN, MAX)                                                                     \
    static inline T safe_unary_minus_func_##T##_s(T a) { return a == MIN ? a : (T)-a; }              \
    static inline T safe_add_func_##T##_s_s(T a, T b) {                                              \
        long long r = (long long)a + b;                                                               \
        return r < MIN || r > MAX ? a : (T)r;                                                         \
    }                                                                                                 \
    static inline T safe_sub_func_##T##_s_s(T a, T b) {                                              \
        long long r = (long long)a - b;                                                               \
        return r < MIN || r > MAX ? a : (T)r;                                                         \
    }                                                                                                 \
    static inline T safe_mul_func_##T##_s_s(T a, T b) {                                              \
        long long r = (long long)a * b;                                                               \
        return r < MIN || r > MAX ? a : (T)r;                                                         \
    }                                                                                                 \
    static inline T safe_div_func_##T##_s_s(T a, T b) { return b == 0 || (a == MIN && b == -1) ? a : (T)(a / b); } \
    static inline T safe_mod_func_##T##_s_s(T a, T b) { return b == 0 || (a == MIN && b == -1) ? a : (T)(a % b); } \
    static inline T safe_lshift_func_##T##_s_s(T a, int b) {                                         \
        return a < 0 || b < 0 || b >= 32 || a > (MAX >> b) ? a : (T)(a << b);                         \
    }                                                                                                 \
    static inline T safe_lshift_func_##T##_s_u(T a, unsigned b) {                                    \
        return a < 0 || b >= 32 || a > (MAX >> b) ? a : (T)(a << b);                                  \
    }                                                                                                 \
    static inline T safe_rshift_func_##T##_s_s(T a, int b) { return a < 0 || b < 0 || b >= 32 ? a : (T)(a >> b); } \
    static inline T safe_rshift_func_##T##_s_u(T a, unsigned b) { return a < 0 || b >= 32 ? a : (T)(a >> b); }

/* Unsigned: arithmetic wraps, computed in unsigned int so small types do not overflow int. */
#define CSMITH_UNSIGNED(T, MAX)                                                                        \
    static inline T safe_unary_minus_func_##T##_u(T a) { return (T)(0u - (unsigned)a); }             \
    static inline T safe_add_func_##T##_u_u(T a, T b) { return (T)((unsigned)a + (unsigned)b); }      \
    static inline T safe_sub_func_##T##_u_u(T a, T b) { return (T)((unsigned)a - (unsigned)b); }      \
    static inline T safe_mul_func_##T##_u_u(T a, T b) { return (T)((unsigned)a * (unsigned)b); }      \
    static inline T safe_div_func_##T##_u_u(T a, T b) { return b == 0 ? a : (T)(a / b); }            \
    static inline T safe_mod_func_##T##_u_u(T a, T b) { return b == 0 ? a : (T)(a % b); }            \
    static inline T safe_lshift_func_##T##_u_s(T a, int b) {                                         \
        return b < 0 || b >= 32 || a > (MAX >> b) ? a : (T)((unsigned)a << b);                        \
    }                                                                                                 \
    static inline T safe_lshift_func_##T##_u_u(T a, unsigned b) {                                    \
        return b >= 32 || a > (MAX >> b) ? a : (T)((unsigned)a << b);                                 \
    }                                                                                                 \
    static inline T safe_rshift_func_##T##_u_s(T a, int b) { return b < 0 || b >= 32 ? a : (T)(a >> b); } \
    static inline T safe_rshift_func_##T##_u_u(T a, unsigned b) { return b >= 32 ? a : (T)(a >> b); }

CSMITH_SIGNED(int8_t, INT8_MIN, INT8_MAX)
CSMITH_SIGNED(int16_t, INT16_MIN, INT16_MAX)
CSMITH_SIGNED(int32_t, INT32_MIN, INT32_MAX)
CSMITH_UNSIGNED(uint8_t, UINT8_MAX)
CSMITH_UNSIGNED(uint16_t, UINT16_MAX)
CSMITH_UNSIGNED(uint32_t, UINT32_MAX)

/* The checksum: CRC-32 over eight little-endian bytes of each global (sign-extended as the
   generator's 64-bit argument would be); the program hands platform_main_end the final value. */
static uint32_t crc32_tab[256];
static uint32_t crc32_context = 0xFFFFFFFFu;

static inline void crc32_gentab(void) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int j = 0; j < 8; j++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        crc32_tab[i] = crc;
    }
}

static inline void transparent_crc(uint32_t val, const char* vname, int flag) {
    for (int i = 0; i < 8; i++) {
        const uint32_t byte = i < 4 ? (val >> (8 * i)) & 0xFF : (val & 0x80000000u ? 0xFF : 0);
        crc32_context = (crc32_context >> 8) ^ crc32_tab[(crc32_context ^ byte) & 0xFF];
    }
    if (flag) printf("...checksum after hashing %s : %X\n", vname, crc32_context ^ 0xFFFFFFFFu);
}

static inline void platform_main_begin(void) {}

static inline void platform_main_end(uint32_t crc, int flag) {
    (void)flag;
    printf("checksum = %X\n", crc);
    OSResetSystem(0, 0, 0);
}
