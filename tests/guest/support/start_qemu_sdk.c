/* SDK functions of the qemu-ppc build: OSReport formats like the runtime's report handler
   (integer, character, string and pointer conversions) and writes to standard output;
   OSResetSystem exits. */
#include <stdarg.h>

/* noinline keeps each entry point a function of its own with a real call to it, and used makes the
   compiler emit it although nothing in this file refers to it. */
#define SDK __attribute__((noinline, used))

/* Makes a Linux system call by the PowerPC convention: the number goes in r0, the arguments in r3
   to r5, and the result comes back in r3. The kernel may change these registers, so they are
   read-write operands. */
static long sys3(long n, long a, long b, long c) {
    register long r0 __asm__("r0") = n;
    register long r3 __asm__("r3") = a;
    register long r4 __asm__("r4") = b;
    register long r5 __asm__("r5") = c;
    /* The memory clobber makes the compiler store the buffered text before the kernel reads it,
       since the buffer's address travels as a plain integer. */
    __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5) : : "memory", "cr0", "r6", "r7", "r8",
                     "r9", "r10", "r11", "r12", "ctr");
    return r3;
}

/* The text of the report being built, shared by OSReport and the put functions. It has no
   terminator; outLen alone tells where it ends. */
static char out[4096];
static unsigned outLen;

static void put(char ch) {
    /* Characters past the 4096th are dropped, so a long report is cut short. */
    if (outLen < sizeof out) out[outLen++] = ch;
}

/* Takes a length instead of a terminator, so a zero character given to %c is still written. */
static void putText(const char* s, unsigned n, int width, int left) {
    int pad = width > (int)n ? width - (int)n : 0;
    if (!left) while (pad-- > 0) put(' ');
    for (unsigned i = 0; i < n; ++i) put(s[i]);
    if (left) while (pad-- > 0) put(' ');
}

/* Takes the magnitude in v and the sign in neg. Digits are gathered lowest first and written in
   reverse: 13 in base 10 gives '3', then '1', and prints as 13. */
static void putNumber(unsigned long long v, int neg, unsigned base, int upper, int width, int prec, int left,
                      int zero, int plus, int space, int alt) {
    char digits[32];
    unsigned n = 0;
    /* Kept now because the loop below divides v down to zero, and a zero value gets no 0x prefix. */
    int nonzero = v != 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (v) {
        unsigned long long q = 0, r = 0;
        /* shift-subtract division: no library helper for 64-bit division */
        for (int bit = 63; bit >= 0; --bit) {
            r = (r << 1) | ((v >> bit) & 1);
            if (r >= base) { r -= base; q |= 1ULL << bit; }
        }
        digits[n++] = set[r];
        v = q;
    }
    /* Zero passes the loop without a digit. It gets one here unless a precision was given, so %.0d
       of 0 prints nothing. */
    if (prec < 0 && n == 0) digits[n++] = '0';
    while ((int)n < prec) digits[n++] = '0';
    if (alt && base == 8 && digits[n - 1] != '0') digits[n++] = '0';
    char sign = neg ? '-' : plus ? '+' : space ? ' ' : 0;
    const char* prefix = (alt && base == 16 && nonzero) ? (upper ? "0X" : "0x") : "";
    unsigned len = n + (sign ? 1 : 0) + (unsigned)(prefix[0] ? 2 : 0);
    int pad = width > (int)len ? width - (int)len : 0;
    /* Spaces go before the sign, zeros after it: -42 in width 6 is "   -42", or "-00042" with the
       0 flag. A precision turns zero padding off. */
    if (!left && !(zero && prec < 0)) while (pad-- > 0) put(' ');
    if (sign) put(sign);
    for (const char* p = prefix; *p; ++p) put(*p);
    if (!left && zero && prec < 0) while (pad-- > 0) put('0');
    while (n) put(digits[--n]);
    if (left) while (pad-- > 0) put(' ');
}

SDK void OSReport(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    outLen = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') { put(*p); continue; }
        int left = 0, zero = 0, plus = 0, space = 0, alt = 0, width = 0, prec = -1, longs = 0;
        for (++p;; ++p) {
            if (*p == '-') left = 1;
            else if (*p == '0') zero = 1;
            else if (*p == '+') plus = 1;
            else if (*p == ' ') space = 1;
            else if (*p == '#') alt = 1;
            else break;
        }
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        if (*p == '.') {
            prec = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p) prec = prec * 10 + (*p - '0');
        }
        for (; *p == 'h' || *p == 'l'; ++p) longs += *p == 'l';
        char c = *p;
        /* A format that ends inside a conversion stops here, before p steps past the terminator;
           the text so far is still written. */
        if (!c) break;
        if (c == '%') { put('%'); continue; }
        if (c == 'c') { char ch = (char)va_arg(ap, int); putText(&ch, 1, width, left); continue; }
        if (c == 's') {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)";
            /* The precision is tested along with each character, so %.3s reads three bytes at most
               and the string needs no terminator. */
            unsigned n = 0;
            while (s[n] && (prec < 0 || (int)n < prec)) ++n;
            putText(s, n, width, left);
            continue;
        }
        if (c == 'p') { putNumber(va_arg(ap, unsigned), 0, 16, 1, 8, -1, 0, 1, 0, 0, 0); continue; }
        unsigned long long v;
        int neg = 0;
        if (c == 'd' || c == 'i') {
            long long s = longs >= 2 ? va_arg(ap, long long) : va_arg(ap, int);
            neg = s < 0;
            /* Negating in unsigned arithmetic also gives the lowest long long its magnitude, 2 to
               the 63rd, without signed overflow. */
            v = neg ? 0ULL - (unsigned long long)s : (unsigned long long)s;
        } else {
            v = longs >= 2 ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
        }
        unsigned base = (c == 'x' || c == 'X') ? 16 : c == 'o' ? 8 : 10;
        putNumber(v, neg, base, c == 'X', width, prec, left, zero, plus && neg == 0, space, alt);
    }
    va_end(ap);
    /* Call 4 is write and 1 is standard output: the whole report goes out in one call. */
    sys3(4, 1, (long)out, (long)outLen);
}

SDK void OSResetSystem(int reset, unsigned code, int forceMenu) {
    (void)reset; (void)code; (void)forceMenu;
    /* Call 1 is exit, with status 0 whatever the arguments were. */
    sys3(1, 0, 0, 0);
    for (;;) {}
}
