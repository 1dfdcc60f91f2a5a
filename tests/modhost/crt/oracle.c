/* The C runtime oracle: string, memory, character, conversion, formatting, math, sort, search,
   time and jump calls over fixed inputs, each result one line "key: value". Built as a mod
   against the emulated runtime and natively against glibc; the two outputs agree line for line
   except where noted by the key: "~" lines are transcendentals (compared within a few ULP) and
   "=" lines are values the mod host defines itself (checked against its own values: the rand
   sequence, strerror's text, the locale, qsort's stability, and strtof, which keeps double
   precision). */
#include <ctype.h>
#include <locale.h>
#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#ifdef _WIN32
/* The Microsoft runtime spells these four functions differently, so the groups below can keep one
   spelling in both builds. */
#define strcasecmp _stricmp
#define strncasecmp _strnicmp
#define strdup _strdup
#define atoll _atoi64
#endif

typedef void (*Emit)(const char* line);
/* Where out sends each finished line. It is called without a null check, so oracle sets it before
   the first group runs. */
static Emit emit;

/* One line: the key, then the value formatted by the runtime's own sprintf. */
#define out(key, ...)                                 \
    do {                                              \
        char line_[600];                              \
        const int n_ = sprintf(line_, "%s: ", (key)); \
        sprintf(line_ + n_, __VA_ARGS__);             \
        emit(line_);                                  \
    } while (0)

/* The C standard fixes only the sign of a comparison result, so two runtimes may return different
   magnitudes. A result of -3 becomes 0 - 1 = -1. */
static int sign(int v) { return (v > 0) - (v < 0); }

/* Found positions are printed as offsets from text, because the addresses themselves differ from
   build to build. */
static void strings(void) {
    static const char text[] = "hello, world";
    char buffer[64];
    out("strlen", "%d %d", (int)strlen(text), (int)strlen(""));
    /* The last pair checks that bytes compare as unsigned: 0xff is 255, above 'a' at 97, so the
       sign is 1. Signed bytes would give -1. */
    out("strcmp", "%d %d %d %d", sign(strcmp("abc", "abd")), sign(strcmp("abc", "abc")), sign(strcmp("b", "a")),
        sign(strcmp("\xff", "a")));
    out("strncmp", "%d %d", sign(strncmp("abcx", "abcy", 3)), sign(strncmp("abcx", "abcy", 4)));
    out("stricmp", "%d %d %d", sign(strcasecmp("ABC", "abd")), sign(strcasecmp("HeLLo", "hello")),
        sign(strncasecmp("HELLO1", "hello2", 5)));
    /* Searching for 0 finds the terminator, at offset 12, the length of the text. */
    out("strchr", "%d %d %d", (int)(strchr(text, 'o') - text), (int)(strchr(text, 0) - text), strchr(text, 'z') == 0);
    out("strrchr", "%d", (int)(strrchr(text, 'o') - text));
    out("strstr", "%d %d %d", (int)(strstr(text, "wor") - text), (int)(strstr(text, "") - text), strstr(text, "xyz") == 0);
    /* With an empty reject set nothing stops strcspn, so it gives the full length, 12. */
    out("strspn", "%d %d %d", (int)strspn(text, "leh"), (int)strcspn(text, ","), (int)strcspn(text, ""));
    out("strpbrk", "%d %d", (int)(strpbrk(text, "wr") - text), strpbrk(text, "") == 0);
    /* The fill makes the padding visible: strncpy writes two letters and zeros at 2 to 4, and the
       X at index 5 must survive. */
    memset(buffer, 'X', sizeof buffer);
    strncpy(buffer, "ab", 5);
    out("strncpy", "%d %d %d %c", buffer[2], buffer[3], buffer[4], buffer[5]);
    strcpy(buffer, "12");
    strcat(buffer, "34");
    /* At most two characters are appended, then a terminator, which leaves "123456". */
    strncat(buffer, "5678", 2);
    out("strcat", "%s", buffer);
    char* copy = strdup(text);
    out("strdup", "%s %d", copy, copy != text);
    free(copy);
    /* The 'w' is at index 7, so a search of 12 bytes finds it and one of 7 bytes, indexes 0 to 6,
       gives null. */
    out("memchr", "%d %d", (int)((const char*)memchr(text, 'w', 12) - text), memchr(text, 'w', 7) == 0);
    out("memcmp", "%d %d", sign(memcmp("ab\x01", "ab\xf0", 3)), sign(memcmp("ab\x01", "ab\xf0", 2)));
    strcpy(buffer, "0123456789");
    /* Source and destination overlap. The right result is "0101234589"; a plain forward byte copy
       would read bytes it had already overwritten and give "0101010189". */
    memmove(buffer + 2, buffer, 6);
    out("memmove", "%s", buffer);
    /* The overlap in the other direction: the destination now lies below the source, and the
       result is "1234584589". */
    memmove(buffer, buffer + 3, 6);
    out("memmove back", "%s", buffer);
    memset(buffer, 'q', 3);
    out("memset", "%s", buffer);
    out("strxfrm", "%d", (int)strxfrm(buffer, "xyz", sizeof buffer));
}

static void wide(void) {
    static const wchar_t text[] = L"wide text";
    wchar_t buffer[32];
    char bytes[32];
    out("wcslen", "%d", (int)wcslen(text));
    out("wcscmp", "%d %d", sign(wcscmp(L"abc", L"abd")), sign(wcsncmp(L"abX", L"abY", 2)));
    out("wcschr", "%d %d", (int)(wcschr(text, L't') - text), (int)(wcsrchr(text, L'e') - text));
    wcscpy(buffer, L"ab");
    wcscat(buffer, L"cd");
    /* The arguments are evaluated before sprintf reads bytes through its pointer, so the text
       printed is the converted one. */
    out("wcstombs", "%d %s", (int)wcstombs(bytes, buffer, sizeof bytes), bytes);
    out("mbstowcs", "%d %d", (int)mbstowcs(buffer, "xyz", 32), (int)buffer[2]);
    static const wchar_t number[] = L" 123z";
    wchar_t* end;
    /* The leading space counts as consumed and the 'z' stops the scan, so the line reads 123 and
       4. */
    const long parsed = wcstol(number, &end, 10);
    out("wcstol", "%ld %d", parsed, (int)(end - number));
}

static void characters(void) {
    char line[300];
    int n = 0;
    /* The tests before isalnum keep -1 and codes above 126 away from it. In the C locale the count
       is 10 digits + 52 letters = 62. */
    for (int c = -1; c < 256; ++c)
        if (c == -1 || c > 126 || !isalnum(c)) continue;
        else n++;
    out("alnum count", "%d", n);
    /* Names and functions pair up by index, so both arrays must keep the same order and the loop
       bound of 9 must follow their length. */
    static const char* names[] = {"alpha", "digit", "space", "upper", "lower", "punct", "print", "xdigit", "alnum"};
    int (*tests[])(int) = {isalpha, isdigit, isspace, isupper, islower, ispunct, isprint, isxdigit, isalnum};
    for (int t = 0; t < 9; ++t) {
        int k = 0;
        /* One flag for each code from 0 to 255, so a differing position names the character: digit
           has ones at 48 to 57. The 256 flags and the terminator fit the 300 bytes. */
        for (int c = 0; c < 256; ++c) line[k++] = tests[t](c) ? '1' : '0';
        line[k] = 0;
        out(names[t], "%s", line);
    }
    int k = 0;
    for (int c = 32; c < 127; ++c) line[k++] = (char)toupper(c);
    line[k] = 0;
    /* Neither extra value has an upper case in the C locale: 0xe9 comes back as 233, and -1, which
       is EOF, comes back as -1. */
    out("toupper", "%s %d %d", line, toupper(0xe9), toupper(-1));
    k = 0;
    for (int c = 32; c < 127; ++c) line[k++] = (char)tolower(c);
    line[k] = 0;
    out("tolower", "%s", line);
}

static void conversions(void) {
    static const char* inputs[] = {"0", "42", "-42", "  +17xyz", "99999999999", "-99999999999", "2147483647", "-2147483648",
                                   "0x1A", "0777", "zz", "", "   ", "-0x80000000"};
    /* Base 0 lets the prefix choose: "0x1A" gives 26 and "0777" gives 511. In base 10 "0x1A" gives
       0 and stops after one character. Base 36 takes "zz" as 35 * 36 + 35 = 1295. */
    static const int bases[] = {10, 16, 0, 8, 36, 2};
    for (unsigned i = 0; i < sizeof inputs / sizeof *inputs; ++i)
        for (unsigned b = 0; b < sizeof bases / sizeof *bases; ++b) {
            char* end;
            const long v = strtol(inputs[i], &end, bases[b]);
            char key[64];
            sprintf(key, "strtol %s %d", inputs[i], bases[b]);
            /* The second number is how many characters were consumed. Where no digits are found,
               as in "zz" in base 10 or the blank string, end goes back to the start and both
               numbers are 0. */
            out(key, "%ld %d", v, (int)(end - inputs[i]));
        }
    char* end;
    /* strtoul accepts a minus sign and negates in the unsigned type, so "-1" gives the largest
       unsigned long. */
    out("strtoul", "%lu %lu %lu", strtoul("4294967295", &end, 10), strtoul("-1", &end, 10), strtoul("ffff", &end, 16));
    out("strtoll", "%lld %lld", strtoll("-9223372036854775808", &end, 10), strtoll("123456789012", &end, 0));
    out("strtoull", "%llu", strtoull("18446744073709551615", &end, 10));
    out("atoi", "%d %d %d %ld", atoi("  -12abc"), atoi("99999999999"), atoi("x"), atol("314"));
    out("atoll", "%lld", (long long)atoll("-5000000000"));
    /* Covers trailing text, a signed zero, a subnormal, a hexadecimal float, infinity, a signed
       NaN and an overflow. "2.5e1xyz" gives 25 after 5 characters. */
    static const char* doubles[] = {"0", "2.5e1xyz", "-0.0", "1e308", "1e-320", "0x1p4", "inf", "-nan", ".5", "1e999"};
    for (unsigned i = 0; i < sizeof doubles / sizeof *doubles; ++i) {
        const double v = strtod(doubles[i], &end);
        char key[64];
        sprintf(key, "strtod %s", doubles[i]);
        /* 17 significant digits tell any two different doubles apart, so a difference in the last
           bit shows in the line. */
        out(key, "%.17g %d", v, (int)(end - doubles[i]));
    }
    out("atof", "%.17g", atof("-3.75"));
    /* Nine digits show the precision kept: 0.1 rounded to float prints 0.100000001, while the
       double prints 0.1. */
    out("=strtof", "%.9g", (double)strtof("0.1", &end));
}

static void formatting(void) {
    char buffer[256];
    /* The width -4 means left-justified in 4 columns. The h and hh sizes cut their arguments:
       0x12345678 becomes 0x5678, printed as 22136, and 0x1ff becomes ff. */
    sprintf(buffer, "%5.2f|%-*d|%hd|%hhx|%s|%c|%%|%+05d|%#o|%X|%e|%g", 3.14159, -4, 7, 0x12345678, 0x1ff, "str", 'c', 42,
            8, 0xbeef, 12345.678, 0.0001);
    out("sprintf", "%s", buffer);
    sprintf(buffer, "%lld %llu %.3s %10.4f %-8s| %.0f %g %g", -1234567890123ll, 18446744073709551615ull, "abcdef", -2.5,
            "left", 2.5, 1e100, -0.0);
    out("sprintf 64", "%s", buffer);
    int n = 0;
    /* %n prints nothing and stores the count written so far, so n becomes 3 while the text is
       "abcdef". */
    sprintf(buffer, "abc%ndef", &n);
    out("sprintf n", "%s %d", buffer, n);
    out("sprintf length", "%d", sprintf(buffer, "%s-%d", "xy", 123));
}

/* Some inputs lie outside a function's domain on purpose, such as -0.5 for log and 2.0 for asin,
   so infinities and NaNs are printed too. The %g form of each value is part of the keys and must
   stay distinct. */
static const double mathInputs[] = {0.0, 0.5, -0.5, 1.0, 2.0, 2.5, -2.5, 3.14159, 10.0, -7.25, 1e-8, 123456.789};

static void mathLines(void) {
    static const char* names[] = {"sin", "cos", "tan", "atan", "exp", "log", "log10", "sqrt", "asin", "acos"};
    double (*f[])(double) = {sin, cos, tan, atan, exp, log, log10, sqrt, asin, acos};
    for (int k = 0; k < 10; ++k)
        for (unsigned i = 0; i < sizeof mathInputs / sizeof *mathInputs; ++i) {
            char key[64];
            sprintf(key, "~%s %g", names[k], mathInputs[i]);
            out(key, "%.17g", f[k](mathInputs[i]));
        }
    for (unsigned i = 0; i < sizeof mathInputs / sizeof *mathInputs; ++i) {
        const double x = mathInputs[i];
        char key[64];
        sprintf(key, "exact %g", x);
        /* These results have one correct value, so the key has no "~". For -2.5 the line starts
           -3, -2, -3, 2.5, -0.25: round goes away from zero on a tie and fmod keeps the sign of x. */
        out(key, "%.17g %.17g %.17g %.17g %.17g %.17g", floor(x), ceil(x), round(x), fabs(x), fmod(x, 0.75), sqrt(fabs(x)));
        sprintf(key, "~pow %g", x);
        out(key, "%.17g %.17g %.17g", pow(x, 2.0), pow(2.0, x), atan2(x, 1.5));
        sprintf(key, "~float %g", x);
        const float y = (float)x;
        out(key, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g", sinf(y), cosf(y), sqrtf(y < 0 ? -y : y), floorf(y), ceilf(y), powf(y, 2.0f),
            atan2f(y, 2.0f));
    }
}

/* Comparing instead of subtracting cannot overflow for ints far apart. */
static int compareInts(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

/* key must stay the first member, because compareRecords reads a record through a pointer to int. */
struct Record {
    int key, tag;
};
static int compareRecords(const void* a, const void* b) { return compareInts(a, b); }

static void sorting(void) {
    int values[40];
    /* 101 is prime and k stays below it, so the 40 values are all different, within -50 to 50.
       That leaves one sorted order and one answer for bsearch. For k = 1: 7919 % 101 = 41, giving
       -9. */
    for (int k = 0; k < 40; ++k) values[k] = (k * 7919) % 101 - 50;
    qsort(values, 40, sizeof *values, compareInts);
    char line[400];
    int n = 0;
    for (int k = 0; k < 40; ++k) n += sprintf(line + n, "%d ", values[k]);
    out("qsort", "%s", line);
    /* The key is taken from index 17 of the sorted array, so bsearch must report 17. 1000 is above
       the whole range and must not be found. */
    const int key = values[17], missing = 1000;
    out("bsearch", "%d %d", (int)((int*)bsearch(&key, values, 40, sizeof *values, compareInts) - values),
        bsearch(&missing, values, 40, sizeof *values, compareInts) == 0);
    out("bsearch empty", "%d", bsearch(&key, values, 0, sizeof *values, compareInts) == 0);
    struct Record records[12];
    /* The tag records the starting position among equal keys. A stable sort therefore begins 0.0
       0.3 0.6 0.9 1.1. */
    for (int k = 0; k < 12; ++k) records[k].key = k % 3, records[k].tag = k;
    qsort(records, 12, sizeof *records, compareRecords);
    n = 0;
    for (int k = 0; k < 12; ++k) n += sprintf(line + n, "%d.%d ", records[k].key, records[k].tag);
    out("=qsort stable", "%s", line);
}

static void times(void) {
    /* The epoch, midnight on 29 February 2000, 12:34:56 on 29 February 2024, and the last second
       that fits a signed 32-bit time, in January 2038. */
    static const long long stamps[] = {0, 951782400, 1709210096, 2147483647};
    char buffer[128];
    for (unsigned i = 0; i < sizeof stamps / sizeof *stamps; ++i) {
        const time_t t = (time_t)stamps[i];
        /* gmtime returns storage the runtime owns and localtime may reuse, so localtime is called
           only after the last use of tm. */
        struct tm* tm = gmtime(&t);
        char key[64];
        sprintf(key, "gmtime %lld", stamps[i]);
        out(key, "%d %d %d %d %d %d %d %d %d", tm->tm_sec, tm->tm_min, tm->tm_hour, tm->tm_mday, tm->tm_mon, tm->tm_year,
            tm->tm_wday, tm->tm_yday, tm->tm_isdst);
        const size_t length = strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %j %a %A %b %B %y %I %p %U %W %w %%", tm);
        sprintf(key, "strftime %lld", stamps[i]);
        out(key, "%d %s", (int)length, buffer);
        sprintf(key, "mktime %lld", stamps[i]);
        /* mktime reads the fields as local time, so it gives the stamp back only where local time
           is UTC. */
        out(key, "%lld", (long long)mktime(tm));
        sprintf(key, "localtime %lld", stamps[i]);
        out(key, "%d %d", localtime(&t)->tm_hour, localtime(&t)->tm_yday);
    }
    struct tm fields = {0};
    fields.tm_year = 124;
    fields.tm_mday = 1;
    /* "2024" needs five bytes with its terminator: a limit of 5 gives length 4, a limit of 4 gives
       0. */
    out("strftime short", "%d %d", (int)strftime(buffer, 5, "%Y", &fields), (int)strftime(buffer, 4, "%Y", &fields));
}

static jmp_buf jump;
static int depth;
/* Control never returns to the caller's next statement; it resumes at the setjmp in jumps. */
static void jumpFrom(int value) {
    ++depth;
    longjmp(jump, value);
}

static void jumps(void) {
    static const int values[] = {7, 0, -3};
    for (int k = 0; k < 3; ++k) {
        /* volatile, because stage changes between setjmp and longjmp and an ordinary local would
           then be indeterminate. It is 0 on the first pass, which jumps, and 1 on the second,
           which ends with 2. */
        volatile int stage = 0;
        const int r = setjmp(jump);
        if (stage++ == 0) jumpFrom(values[k]);
        /* longjmp turns a value of 0 into 1, so the second line is "0 1 2" while 7 and -3 arrive
           unchanged. */
        out("setjmp", "%d %d %d", values[k], r, (int)stage);
    }
    out("jump depth", "%d", depth);
}

static void heap(void) {
    char* p = malloc(20);
    /* 19 characters and the terminator fill the block exactly, and all of them must survive the
       realloc. */
    strcpy(p, "0123456789abcdefghi");
    p = realloc(p, 4000);
    out("realloc", "%s", p);
    free(p);
    int* z = calloc(100, sizeof(int));
    int sum = 0;
    /* An OR stays 0 only if every element is 0; in a sum, values could cancel out. */
    for (int k = 0; k < 100; ++k) sum |= z[k];
    out("calloc", "%d", sum);
    free(z);
    out("abs", "%d %ld", abs(-5), labs(-70000));
}

static void defined(void) {
    srand(1);
    /* Separate initializers fix the order of the calls. As three arguments of one call their order
       would be unspecified. */
    int a = rand(), b = rand(), c = rand();
    out("=rand", "%d %d %d", a, b, c);
    out("=strerror", "%s", strerror(2));
    struct lconv* l = localeconv();
    out("=localeconv", "%s [%s]", l->decimal_point, l->negative_sign);
    /* A null locale only asks for the current one and changes nothing. */
    out("=setlocale", "%s", setlocale(LC_ALL, 0));
}

/* Sets the receiver, then runs the groups in a fixed order, which the line-by-line comparison
   depends on. */
void oracle(Emit to) {
    emit = to;
    strings();
    wide();
    characters();
    conversions();
    formatting();
    mathLines();
    sorting();
    times();
    jumps();
    heap();
    defined();
    /* Marks a complete run: output without this line stopped early. */
    emit("end");
}
