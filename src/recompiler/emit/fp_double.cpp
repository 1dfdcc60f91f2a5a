// Opcode 63: double-precision arithmetic, moves, conversions, compares and the FPSCR moves.
// Results go to slot 0 only (frsp to both slots); nothing but the compares and the FPSCR
// moves writes the FPSCR.
#include "ppc/fields.h"
#include "recompiler/emit/fp_text.h"

namespace zprrc {

namespace {

// xo5 codes of opcode 63: fdiv, fsub, fadd, fsqrt, fsel, fmul, frsqrte, fmsub, fmadd, fnmsub, fnmadd.
constexpr u32 kOp63AForms = 1u << 18 | 1u << 20 | 1u << 21 | 1u << 22 | 1u << 23 | 1u << 25 | 1u << 26 |
                            1u << 28 | 1u << 29 | 1u << 30 | 1u << 31;


// The statement of an X-form, empty for a code outside the list.
std::string xFormLine(u32 word) {
    const u32 d = ppc::rD(word);
    const std::string dt = fprText(d);
    const std::string bt = fprText(ppc::rB(word));
    const u32 xo = ppc::xo10(word);
    if (const std::string sign = signBitText(xo, bt); !sign.empty()) return dt + " = " + sign + ";";
    switch (xo) {
        case 0:
        case 32: return format("c.fcmp(%u, ", ppc::crfD(word)) + fprText(ppc::rA(word)) + ", " + bt + ");";
        case 12: return format("{ const double t = c.rs(%s); c.f[%u] = t; c.ps1[%u] = t; }", bt.c_str(), d, d);
        case 14: return dt + " = dbl(0xFFF8000000000000ull | c.fctiw(" + bt + ", false));";
        case 15: return dt + " = dbl(0xFFF8000000000000ull | c.fctiw(" + bt + ", true));";
        case 38: return format("c.fpscr |= 0x%Xu;", 0x80000000u >> d);
        case 64:
            return format("c.cr[%u] = u8((c.fpscr >> %u) & 0xF);", ppc::crfD(word), 28 - 4 * ppc::crfS(word));
        case 70: return format("c.fpscr &= ~0x%Xu;", 0x80000000u >> d);
        case 72: return dt + " = " + bt + ";";
        case 134: {
            const u32 s = 28 - 4 * ppc::crfD(word);
            return format("c.fpscr = (c.fpscr & ~0x%Xu) | 0x%Xu;", 0xFu << s, ppc::fpImm(word) << s);
        }
        case 583: return dt + " = dbl(0xFFF8000000000000ull | c.fpscr);";
        case 711: {
            const u32 m = ppc::fpscrFieldMask(ppc::fm(word));
            return format("c.fpscr = (c.fpscr & ~0x%Xu) | (u32(bits64(%s)) & 0x%Xu);", m, bt.c_str(), m);
        }
        default: return {};
    }
}

}  // namespace

void emitOp63(Emitter& e, u32 word) {
    const u32 xo5 = ppc::xo5(word);
    if (kOp63AForms & (1u << xo5)) {
        const std::string expr =
            fpArithText(xo5, fprText(ppc::rA(word)), fprText(ppc::rB(word)), fprText(ppc::rC(word)),
                        FusedRounding::Double);
        e.addLine(fprText(ppc::rD(word)) + " = " + expr + ";");
        if (ppc::rc(word)) e.addLine("c.rc1();");
        return;
    }
    const u32 xo = ppc::xo10(word);
    const std::string line = xFormLine(word);
    if (line.empty()) throw Unsupported{format("op63 xo%u", xo)};
    e.addLine(line);
    // The compares and mcrfs write a CR field themselves and never copy the FPSCR into CR1.
    if (ppc::rc(word) && xo != 0 && xo != 32 && xo != 64) e.addLine("c.rc1();");
}

}  // namespace zprrc
