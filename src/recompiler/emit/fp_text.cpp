// Expression texts shared by the floating-point translators.
#include "recompiler/emit/fp_text.h"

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

std::string signBitText(u32 xo10, const std::string& x) {
    switch (xo10) {
        case 40: return "dbl(bits64(" + x + ") ^ 0x8000000000000000ull)";
        case 136: return "dbl(bits64(" + x + ") | 0x8000000000000000ull)";
        case 264: return "dbl(bits64(" + x + ") & 0x7FFFFFFFFFFFFFFFull)";
        default: return {};
    }
}

}  // namespace zprrc
