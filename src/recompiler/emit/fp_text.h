// Expression texts shared by the single, double and paired-single translators.
#pragma once
#include <string>

#include "recompiler/emit/emitter.h"

namespace zprrc {

// "c.f[%u]" and "c.ps1[%u]": slot 0 and slot 1 of a floating-point register.
std::string fprText(u32 reg);
std::string ps1Text(u32 reg);

// The precision of an arithmetic expression's fused forms.
enum class FusedRounding {
    Double,  // "__builtin_fma(x, y, z)": x * y + z with one rounding (rt::hostFma in the module)
    Single,  // "fusedMulAddSingle(x, y, z)": rounded once to single (runtime/ctx.h)
};

// The arithmetic expression shared by the A-forms of opcodes 59, 63 and 4 for one slot:
// a, b and c are the operand texts, c the multiplier. Empty for a code without one.
std::string fpArithText(u32 xo5, const std::string& a, const std::string& b, const std::string& c,
                        FusedRounding fused);

// "c.rs(x)": x rounded to single.
std::string roundedText(const std::string& x);
// fpArithText rounded to single; the sum, difference, product and quotient as the operation on
// singles ("c.mulSingle(a, c)"), which gives the same value. Empty for a code without one.
std::string singleArithText(u32 xo5, const std::string& a, const std::string& b, const std::string& c,
                            FusedRounding fused);

// "dbl(bits64(x) OP MASK)": the sign-bit forms neg (xo10 40), nabs (136) and abs (264).
// Empty for any other code.
std::string signBitText(u32 xo10, const std::string& x);
// The sign-bit form of signBitText starting at text[at] as the compiler's negation and absolute
// value ("(-x)", "(-__builtin_fabs(x))", "__builtin_fabs(x)"), with `at` moved past it; empty
// (and `at` as it was) where no such form starts there.
std::string hostSignBitText(const std::string& text, std::size_t& at);

}  // namespace zprrc
