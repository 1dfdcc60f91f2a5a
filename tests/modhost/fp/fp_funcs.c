// Float and double code as a mod compiles it: arithmetic, conversions, classification and
// an fmod loop (fp_fmod.c). Built freestanding for the x87 and for SSE2.
typedef long long i64;

double dpoly(double x) { return ((x * 0.5 - 1.25) * x + 3.0) / (x * x + 1.0); }
float fpoly(float x) { return ((x * 0.5f - 1.25f) * x + 3.0f) / (x * x + 1.0f); }
// -0.0 < 0 is false, so negative zero reaches the square root with its sign.
double droot(double x) { return __builtin_sqrt(x < 0 ? -x : x); }
float froot(float x) { return __builtin_sqrtf(x); }
int dtoi(double x) { return (int)x; }
i64 dtoll(double x) { return (i64)x; }
unsigned dtou(double x) { return (unsigned)x; }
int ftoi(float x) { return (int)x; }
double itod(int i) { return i; }
float lltof(i64 i) { return (float)i; }
double utod(unsigned u) { return u; }
// Rounds by the current rounding mode, where dtoi truncates: under round-to-nearest-even 2.5 gives
// 2 and 3.5 gives 4.
int dround(double x) { return __builtin_lrint(x); }
int classify(double x) {
    // The class codes are NaN 0, infinity 1, zero 2, subnormal 3 and normal 4. Minus infinity
    // gives 1 * 4 + 2 + 1 = 7, and -0.0 gives 2 * 4 + 2 = 10.
    return __builtin_fpclassify(0, 1, 4, 3, 2, x) * 4 + (__builtin_signbit(x) ? 2 : 0) + (__builtin_isinf(x) ? 1 : 0);
}
int fclassify(float x) { return __builtin_fpclassify(0, 1, 4, 3, 2, x) + (__builtin_isnan(x) ? 8 : 0); }
// A comparison with NaN is false, so b comes back: operand order matters for NaN and for zeros of
// opposite sign.
double dmin(double a, double b) { return a < b ? a : b; }
float fmax_(float a, float b) { return a > b ? a : b; }
int dless(double a, double b) { return a < b; }
int dunordered(double a, double b) { return __builtin_isunordered(a, b); }
double dsum(const double* v, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += v[i] * (i & 1 ? -1.0 : 1.0);
    return s;
}
float fdot(const float* a, const float* b, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}
double mixed(float f, int i, double d) { return f * i - d / (f + 2.0f); }
