// The C runtime's math functions in the four forms compiled code calls them: on the stack,
// the compiler's x87 register forms (_CI*), its SSE2 register forms (__libm_sse2_*), and the
// conversions to integers _ftol2 and _ftol2_sse. All compute with the host's double functions
// and leave errno and the x87 status alone.
#include <bit>
#include <cmath>

#include "modhost/win/api.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/x86/fp_math.h"

namespace mh::crt {

namespace {

using Unary = double (*)(double);
using Binary = double (*)(double, double);

double sqrtOf(double x) { return std::sqrt(x); }
double fabsOf(double x) { return std::fabs(x); }

double argDouble(const Cpu& c, int i) { return std::bit_cast<double>(arg64(c, i)); }
double argFloat(const Cpu& c, int i) { return std::bit_cast<float>(arg(c, i)); }
double single(double v) { return static_cast<float>(v); }

double& top(Cpu& c) { return c.st[c.fpuTop]; }

// Returns from a helper that keeps its result in registers: only the return address goes.
void returnKeeping(Cpu& c) { returnCdecl(c, c.eax); }

void pushResult(Cpu& c, double v) {
    returnKeeping(c);
    fpuPush(c, v);
}

template <Unary F> void stackForm(Cpu& c) { pushResult(c, F(argDouble(c, 1))); }
template <Binary F> void stackForm2(Cpu& c) { pushResult(c, F(argDouble(c, 1), argDouble(c, 3))); }
template <Unary F> void floatForm(Cpu& c) { pushResult(c, single(F(argFloat(c, 1)))); }
template <Binary F> void floatForm2(Cpu& c) { pushResult(c, single(F(argFloat(c, 1), argFloat(c, 2)))); }

template <Unary F>
void x87Form(Cpu& c) {
    top(c) = F(top(c));
    returnKeeping(c);
}

// b in st(0), a in st(1): b is popped and a replaced by f(a, b).
template <Binary F>
void x87Form2(Cpu& c) {
    const double b = fpuPop(c);
    top(c) = F(top(c), b);
    returnKeeping(c);
}

template <Unary F>
void sseForm(Cpu& c) {
    c.xmm[0].pd[0] = F(c.xmm[0].pd[0]);
    returnKeeping(c);
}

template <Binary F>
void sseForm2(Cpu& c) {
    c.xmm[0].pd[0] = F(c.xmm[0].pd[0], c.xmm[1].pd[0]);
    returnKeeping(c);
}

}  // namespace

void sin(Cpu& c) { stackForm<std::sin>(c); }
void cos(Cpu& c) { stackForm<std::cos>(c); }
void tan(Cpu& c) { stackForm<std::tan>(c); }
void asin(Cpu& c) { stackForm<std::asin>(c); }
void acos(Cpu& c) { stackForm<std::acos>(c); }
void atan(Cpu& c) { stackForm<std::atan>(c); }
void sqrt(Cpu& c) { stackForm<sqrtOf>(c); }
void exp(Cpu& c) { stackForm<std::exp>(c); }
void log(Cpu& c) { stackForm<std::log>(c); }
void log10(Cpu& c) { stackForm<std::log10>(c); }
void floor(Cpu& c) { stackForm<std::floor>(c); }
void ceil(Cpu& c) { stackForm<std::ceil>(c); }
void round(Cpu& c) { stackForm<std::round>(c); }
void fabs(Cpu& c) { stackForm<fabsOf>(c); }
void pow(Cpu& c) { stackForm2<std::pow>(c); }
void fmod(Cpu& c) { stackForm2<std::fmod>(c); }
void atan2(Cpu& c) { stackForm2<std::atan2>(c); }

void sinf(Cpu& c) { floatForm<std::sin>(c); }
void cosf(Cpu& c) { floatForm<std::cos>(c); }
void tanf(Cpu& c) { floatForm<std::tan>(c); }
void sqrtf(Cpu& c) { floatForm<sqrtOf>(c); }
void floorf(Cpu& c) { floatForm<std::floor>(c); }
void ceilf(Cpu& c) { floatForm<std::ceil>(c); }
void roundf(Cpu& c) { floatForm<std::round>(c); }
void acosf(Cpu& c) { floatForm<std::acos>(c); }
void asinf(Cpu& c) { floatForm<std::asin>(c); }
void atanf(Cpu& c) { floatForm<std::atan>(c); }
void powf(Cpu& c) { floatForm2<std::pow>(c); }
void fmodf(Cpu& c) { floatForm2<std::fmod>(c); }
void atan2f(Cpu& c) { floatForm2<std::atan2>(c); }

void CIsin(Cpu& c) { x87Form<std::sin>(c); }
void CIcos(Cpu& c) { x87Form<std::cos>(c); }
void CItan(Cpu& c) { x87Form<std::tan>(c); }
void CIasin(Cpu& c) { x87Form<std::asin>(c); }
void CIacos(Cpu& c) { x87Form<std::acos>(c); }
void CIatan(Cpu& c) { x87Form<std::atan>(c); }
void CIsqrt(Cpu& c) { x87Form<sqrtOf>(c); }
void CIexp(Cpu& c) { x87Form<std::exp>(c); }
void CIlog(Cpu& c) { x87Form<std::log>(c); }
void CIlog10(Cpu& c) { x87Form<std::log10>(c); }
void CIpow(Cpu& c) { x87Form2<std::pow>(c); }
void CIfmod(Cpu& c) { x87Form2<std::fmod>(c); }
void CIatan2(Cpu& c) { x87Form2<std::atan2>(c); }

void sse2_sin(Cpu& c) { sseForm<std::sin>(c); }
void sse2_cos(Cpu& c) { sseForm<std::cos>(c); }
void sse2_tan(Cpu& c) { sseForm<std::tan>(c); }
void sse2_asin(Cpu& c) { sseForm<std::asin>(c); }
void sse2_acos(Cpu& c) { sseForm<std::acos>(c); }
void sse2_atan(Cpu& c) { sseForm<std::atan>(c); }
void sse2_exp(Cpu& c) { sseForm<std::exp>(c); }
void sse2_log(Cpu& c) { sseForm<std::log>(c); }
void sse2_log10(Cpu& c) { sseForm<std::log10>(c); }
void sse2_pow(Cpu& c) { sseForm2<std::pow>(c); }
void sse2_atan2(Cpu& c) { sseForm2<std::atan2>(c); }

// st(0) popped, truncated toward zero into edx:eax; a NaN or a value outside the 64-bit range
// gives 0x8000000000000000, and no host conversion sees such a value.
void ftol2(Cpu& c) {
    const double v = fpuPop(c);
    returnCdecl64(c, static_cast<u64>(fpToInt64(v, kRoundZero)));
}

}  // namespace mh::crt
