// Expression texts shared by the floating-point translators.
#include "recompiler/emit/fp_text.h"

#include <string_view>

namespace zprrc {

std::string fprText(u32 reg) { return format("c.f[%u]", reg); }
std::string ps1Text(u32 reg) { return format("c.ps1[%u]", reg); }

std::string fpArithText(u32 xo5, const std::string& a, const std::string& b, const std::string& c,
                        FusedRounding fused) {
    const char* fma = fused == FusedRounding::Single ? "fusedMulAddSingle(" : "__builtin_fma(";
    auto fmaText = [&](const std::string& x, const std::string& y, const std::string& z) {
        return fma + x + ", " + y + ", " + z + ")";
    };
    switch (xo5) {
        case 18: return a + " / " + b;
        case 20: return a + " - " + b;
        case 21: return a + " + " + b;
        case 22: return "__builtin_sqrt(" + b + ")";
        case 23: return "c.fsel(" + a + ", " + c + ", " + b + ")";
        case 24: return "c.fres(" + b + ")";
        case 25: return a + " * " + c;
        case 26: return "c.frsqrte(" + b + ")";
        // The negated forms flip the sign of the whole fused result, NaNs included.
        case 28: return fmaText(a, c, "-" + b);
        case 29: return fmaText(a, c, b);
        case 30: return "-" + fmaText(a, c, "-" + b);
        case 31: return "-" + fmaText(a, c, b);
        default: return {};
    }
}

std::string roundedText(const std::string& x) { return "c.rs(" + x + ")"; }

std::string singleArithText(u32 xo5, const std::string& a, const std::string& b, const std::string& c,
                            FusedRounding fused) {
    switch (xo5) {
        case 18: return "c.divSingle(" + a + ", " + b + ")";
        case 20: return "c.subSingle(" + a + ", " + b + ")";
        case 21: return "c.addSingle(" + a + ", " + b + ")";
        case 25: return "c.mulSingle(" + a + ", " + c + ")";
        default: {
            const std::string exact = fpArithText(xo5, a, b, c, fused);
            return exact.empty() ? exact : roundedText(exact);
        }
    }
}

namespace {

// The sign-bit forms: what follows the operand, and the same operation as the compiler's own
// negation and absolute value, which change the sign bit alone (NaNs included) and stay in
// vector registers, where the bit operation on the double's bits may go through a general
// register and back.
struct SignBitForm {
    u32 xo10;
    const char* tail;
    const char* host;  // "%s": the operand
};
constexpr SignBitForm kSignBitForms[] = {
    {40, ") ^ 0x8000000000000000ull)", "(-%s)"},
    {136, ") | 0x8000000000000000ull)", "(-__builtin_fabs(%s))"},
    {264, ") & 0x7FFFFFFFFFFFFFFFull)", "__builtin_fabs(%s)"},
};
constexpr std::string_view kSignBitHead = "dbl(bits64(";

}  // namespace

std::string signBitText(u32 xo10, const std::string& x) {
    for (const SignBitForm& f : kSignBitForms)
        if (f.xo10 == xo10) return std::string(kSignBitHead) + x + f.tail;
    return {};
}

std::string hostSignBitText(const std::string& text, std::size_t& at) {
    if (text.compare(at, kSignBitHead.size(), kSignBitHead) != 0) return {};
    // The operand is a register's text, which holds no parenthesis.
    const std::size_t x = at + kSignBitHead.size(), end = text.find(')', x);
    if (end == std::string::npos) return {};
    for (const SignBitForm& f : kSignBitForms) {
        const std::string_view tail = f.tail;
        if (text.compare(end, tail.size(), tail) != 0) continue;
        at = end + tail.size();
        return format(f.host, text.substr(x, end - x).c_str());
    }
    return {};
}

}  // namespace zprrc
