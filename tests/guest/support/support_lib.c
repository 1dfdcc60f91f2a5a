/* The few C library routines the compiler calls on its own for struct copies and clears,
   and 64-bit division, which the programs may not take from libgcc. */
typedef __SIZE_TYPE__ size_t;

/* Copies upwards from the first byte. memmove relies on this order when the destination lies below
   an overlapping source. */
void* memcpy(void* d, const void* s, size_t n) {
    unsigned char* dp = d;
    const unsigned char* sp = s;
    while (n--) *dp++ = *sp++;
    return d;
}

void* memset(void* d, int v, size_t n) {
    unsigned char* dp = d;
    while (n--) *dp++ = (unsigned char)v;
    return d;
}

void* memmove(void* d, const void* s, size_t n) {
    unsigned char* dp = d;
    const unsigned char* sp = s;
    /* Above the source the copy must run from the end: moving three bytes up by one writes the
       third first, before its old place is overwritten. */
    if (dp < sp) return memcpy(d, s, n);
    while (n--) dp[n] = sp[n];
    return d;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = a;
    const unsigned char* y = b;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] - y[i];
    return 0;
}

/* Schoolbook binary division: each step brings down one bit of n and yields one quotient bit, and
   r stays below a nonzero d between steps. */
static unsigned long long udivmod(unsigned long long n, unsigned long long d, unsigned long long* rem) {
    unsigned long long q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ULL << bit;
        }
    }
    *rem = r;
    return q;
}

unsigned long long __udivdi3(unsigned long long n, unsigned long long d) {
    unsigned long long r;
    return udivmod(n, d, &r);
}

unsigned long long __umoddi3(unsigned long long n, unsigned long long d) {
    unsigned long long r;
    udivmod(n, d, &r);
    return r;
}

long long __divdi3(long long n, long long d) {
    unsigned long long r;
    /* Divides magnitudes, then restores the sign, so the quotient rounds towards zero: -7 / 2
       gives 3, then -3. */
    unsigned long long q = udivmod(n < 0 ? 0ULL - n : n, d < 0 ? 0ULL - d : d, &r);
    return (n < 0) != (d < 0) ? -(long long)q : (long long)q;
}

long long __moddi3(long long n, long long d) {
    unsigned long long r;
    udivmod(n < 0 ? 0ULL - n : n, d < 0 ? 0ULL - d : d, &r);
    /* The remainder takes the dividend's sign: -7 % 2 is -1, which matches the rounding in
       __divdi3. */
    return n < 0 ? -(long long)r : (long long)r;
}
