// The arithmetic shared by the A-forms of opcodes 59, 63 and 4 for one slot, and the
// sign-bit moves, as the translated code computes them: host double precision, the fused
// forms with one rounding (to single in the single-precision forms of opcode 59), the
// negated forms flipping the sign of the whole fused result.
#pragma once
#include "ctx.h"

namespace rt::interp {

// a, b and c are the operands, c the multiplier. False for a code without arithmetic.
inline bool fpArith(u32 xo5, double a, double b, double c, bool single, double& out) {
    // As the module computes them, but never through the C library's fma, which may round
    // twice (fusedMulAddSingle takes it for operands that are not all singles).
    auto fused = [single](double x, double y, double z) {
        if (!single) return hostFma(x, y, z);
        if (isSingle(x) && isSingle(y) && isSingle(z)) return fusedMulAddSingle(x, y, z);
        return static_cast<double>(static_cast<float>(hostFma(x, y, z)));
    };
    switch (xo5) {
        case 18: out = a / b; return true;
        case 20: out = a - b; return true;
        case 21: out = a + b; return true;
        case 22: out = __builtin_sqrt(b); return true;
        case 23: out = Ctx::fsel(a, c, b); return true;
        case 24: out = Ctx::fres(b); return true;
        case 25: out = a * c; return true;
        case 26: out = Ctx::frsqrte(b); return true;
        case 28: out = fused(a, c, -b); return true;
        case 29: out = fused(a, c, b); return true;
        case 30: out = -fused(a, c, -b); return true;
        case 31: out = -fused(a, c, b); return true;
        default: return false;
    }
}

// neg (xo10 40), nabs (136), abs (264) on the bit pattern; false for any other code.
inline bool signBit(u32 xo10, double x, double& out) {
    switch (xo10) {
        case 40: out = dbl(bits64(x) ^ 0x8000000000000000ull); return true;
        case 136: out = dbl(bits64(x) | 0x8000000000000000ull); return true;
        case 264: out = dbl(bits64(x) & 0x7FFFFFFFFFFFFFFFull); return true;
        default: return false;
    }
}

}  // namespace rt::interp
