// The x87 instructions (D8-DF) on host doubles: the stack over Cpu::st with fpuTop and
// fpuEmpty, the condition bits of the status word, the control word's rounding field for
// FRNDINT and the integer stores.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "modhost/x86/fp_flags.h"
#include "modhost/x86/fp_math.h"
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// ---- the stack ----

double& st(Cpu& c, unsigned i) { return c.st[(c.fpuTop + i) & 7]; }

void push(Cpu& c, double v) {
    c.fpuTop = (c.fpuTop - 1) & 7;
    c.st[c.fpuTop] = v;
    c.fpuEmpty &= static_cast<u8>(~(1u << c.fpuTop));
}

void pop(Cpu& c) {
    c.fpuEmpty |= static_cast<u8>(1u << c.fpuTop);
    c.fpuTop = (c.fpuTop + 1) & 7;
}

void setConditions(Cpu& c, u16 bits, u16 which) { c.fpuStatus = static_cast<u16>((c.fpuStatus & ~which) | bits); }

// Compares set C3, C2 and C0 and keep C1.
void compare(Cpu& c, double a, double b) { setConditions(c, fpuCompareBits(a, b), kFpuC3 | kFpuC2 | kFpuC0); }

unsigned rounding(const Cpu& c) { return (c.fpuControl >> 10) & 3; }

// The six arithmetic operations by the reg field of the D8 and DC forms.
double arithmetic(unsigned op, double dest, double src) {
    switch (op) {
    case 0: return dest + src;
    case 1: return dest * src;
    case 4: return dest - src;
    case 5: return src - dest;
    case 6: return dest / src;
    default: return src / dest;
    }
}

// ---- memory operands ----

double loadFloat(Cpu& c, u32 a) {
    const u32 bits = c.memory->rd32(a);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// A signalling NaN loads quiet, as the processor loads it (the float load's conversion does
// the same).
double loadDouble(Cpu& c, u32 a) {
    u64 bits = c.memory->rd64(a);
    if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0x000FFFFFFFFFFFFFull)) bits |= 1ull << 51;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
double loadInt32(Cpu& c, u32 a) { return static_cast<s32>(c.memory->rd32(a)); }
double loadInt16(Cpu& c, u32 a) { return static_cast<s16>(c.memory->rd16(a)); }
double loadInt64(Cpu& c, u32 a) { return static_cast<double>(static_cast<s64>(c.memory->rd64(a))); }

void storeFloat(Cpu& c, u32 a, double v) {
    const float f = static_cast<float>(v);
    u32 bits;
    std::memcpy(&bits, &f, 4);
    c.memory->wr32(a, bits);
}
void storeDouble(Cpu& c, u32 a, double v) {
    u64 bits;
    std::memcpy(&bits, &v, 8);
    c.memory->wr64(a, bits);
}

double loadExtended(Cpu& c, u32 a) {
    u8 bytes[10];
    c.memory->readBlock(a, bytes, 10);
    return fpReadExtended(bytes);
}
void storeExtended(Cpu& c, u32 a, double v) {
    u8 bytes[10];
    fpWriteExtended(v, bytes);
    c.memory->writeBlock(a, bytes, 10);
}

// ---- D8, DA, DC, DE: arithmetic and compares with st(0) ----

// The memory forms: the operand (float, double, 32- or 16-bit integer) is the source.
template <double (*Load)(Cpu&, u32)>
void arithmeticMemory(Cpu& c, const Insn& i) {
    const double src = Load(c, i.ea);
    if (i.reg == 2 || i.reg == 3) {
        compare(c, st(c, 0), src);
        if (i.reg == 3) pop(c);
    } else {
        st(c, 0) = arithmetic(i.reg, st(c, 0), src);
    }
}

// D8 register forms: st(0) = st(0) op st(i); D0+i FCOM, D8+i FCOMP.
void registerD8(Cpu& c, const Insn& i) {
    if (i.reg == 2 || i.reg == 3) {
        compare(c, st(c, 0), st(c, i.rm));
        if (i.reg == 3) pop(c);
    } else {
        st(c, 0) = arithmetic(i.reg, st(c, 0), st(c, i.rm));
    }
}

// DC and DE register forms: st(i) = st(i) op st(0), where the subtractions and divisions
// are encoded the other way round; DE pops once after it (DE D9 is FCOMPP).
void registerToSt(Cpu& c, const Insn& i, bool popAfter) {
    if (i.reg == 2 || i.reg == 3) {
        if (!popAfter) {
            compare(c, st(c, 0), st(c, i.rm));
            if (i.reg == 3) pop(c);
        } else if (i.reg == 3 && i.rm == 1) {
            compare(c, st(c, 0), st(c, 1));
            pop(c);
            pop(c);
        } else {
            pop(c);
        }
        return;
    }
    const unsigned op = i.reg >= 4 ? i.reg ^ 1 : i.reg;
    st(c, i.rm) = arithmetic(op, st(c, i.rm), st(c, 0));
    if (popAfter) pop(c);
}

void opD8(Cpu& c, const Insn& i) { i.mod == 3 ? registerD8(c, i) : arithmeticMemory<loadFloat>(c, i); }
void opDC(Cpu& c, const Insn& i) { i.mod == 3 ? registerToSt(c, i, false) : arithmeticMemory<loadDouble>(c, i); }
void opDE(Cpu& c, const Insn& i) { i.mod == 3 ? registerToSt(c, i, true) : arithmeticMemory<loadInt16>(c, i); }

// ---- FCMOVcc (DA, DB) ----

void conditionalMove(Cpu& c, const Insn& i, bool negate) {
    bool take;
    switch (i.reg) {
    case 0: take = c.cf; break;
    case 1: take = c.zf; break;
    case 2: take = c.cf || c.zf; break;
    default: take = c.pf; break;
    }
    if (take != negate) st(c, 0) = st(c, i.rm);
}

void opDA(Cpu& c, const Insn& i) {
    if (i.mod != 3) return arithmeticMemory<loadInt32>(c, i);
    if (i.reg == 5 && i.rm == 1) {   // FUCOMPP
        compare(c, st(c, 0), st(c, 1));
        pop(c);
        pop(c);
        return;
    }
    conditionalMove(c, i, false);
}

// ---- integer stores ----

void storeInt32(Cpu& c, u32 a, unsigned mode) { c.memory->wr32(a, static_cast<u32>(fpToInt32(st(c, 0), mode))); }
void storeInt16(Cpu& c, u32 a, unsigned mode) { c.memory->wr16(a, static_cast<u16>(fpToInt16(st(c, 0), mode))); }
void storeInt64(Cpu& c, u32 a, unsigned mode) { c.memory->wr64(a, static_cast<u64>(fpToInt64(st(c, 0), mode))); }

void opDB(Cpu& c, const Insn& i) {
    if (i.mod == 3) {
        if (i.reg == 4 && i.rm == 2) {   // FNCLEX
            c.fpuStatus &= 0x7F00;
        } else if (i.reg == 4 && i.rm == 3) {   // FNINIT: the register values stay
            c.fpuTop = 0;
            c.fpuControl = 0x037F;
            c.fpuStatus = 0;
            c.fpuEmpty = 0xFF;
        } else if (i.reg == 5 || i.reg == 6) {   // FUCOMI, FCOMI
            compareToFlags(c, st(c, 0), st(c, i.rm));
        } else {
            conditionalMove(c, i, true);
        }
        return;
    }
    switch (i.reg) {
    case 0: push(c, loadInt32(c, i.ea)); break;
    case 1: storeInt32(c, i.ea, kRoundZero), pop(c); break;
    case 2: storeInt32(c, i.ea, rounding(c)); break;
    case 3: storeInt32(c, i.ea, rounding(c)), pop(c); break;
    case 5: push(c, loadExtended(c, i.ea)); break;
    case 7: storeExtended(c, i.ea, st(c, 0)), pop(c); break;
    default: fail(i, "DB mem");
    }
}

void opDD(Cpu& c, const Insn& i) {
    if (i.mod == 3) {
        switch (i.reg) {
        case 0: c.fpuEmpty |= static_cast<u8>(1u << ((c.fpuTop + i.rm) & 7)); break;   // FFREE
        case 2: st(c, i.rm) = st(c, 0); break;
        case 3: st(c, i.rm) = st(c, 0), pop(c); break;
        case 4: compare(c, st(c, 0), st(c, i.rm)); break;
        case 5: compare(c, st(c, 0), st(c, i.rm)), pop(c); break;
        default: fail(i, "DD reg");
        }
        return;
    }
    switch (i.reg) {
    case 0: push(c, loadDouble(c, i.ea)); break;
    case 1: storeInt64(c, i.ea, kRoundZero), pop(c); break;
    case 2: storeDouble(c, i.ea, st(c, 0)); break;
    case 3: storeDouble(c, i.ea, st(c, 0)), pop(c); break;
    case 4: case 6: break;   // FRSTOR, FNSAVE: no effect
    case 7: c.memory->wr16(i.ea, (c.fpuStatus & 0xC7FF) | (c.fpuTop << 11)); break;
    default: fail(i, "DD mem");
    }
}

void opDF(Cpu& c, const Insn& i) {
    if (i.mod == 3) {
        if (i.reg == 4 && i.rm == 0) {   // FNSTSW AX
            c.eax = (c.eax & 0xFFFF0000u) | (c.fpuStatus & 0xC7FF) | (c.fpuTop << 11);
        } else if (i.reg == 5 || i.reg == 6) {   // FUCOMIP, FCOMIP
            compareToFlags(c, st(c, 0), st(c, i.rm));
            pop(c);
        } else {
            fail(i, "DF reg");
        }
        return;
    }
    switch (i.reg) {
    case 0: push(c, loadInt16(c, i.ea)); break;
    case 1: storeInt16(c, i.ea, kRoundZero), pop(c); break;
    case 2: storeInt16(c, i.ea, rounding(c)); break;
    case 3: storeInt16(c, i.ea, rounding(c)), pop(c); break;
    case 4: fail(i, "fbld");
    case 5: push(c, loadInt64(c, i.ea)); break;
    case 7: storeInt64(c, i.ea, rounding(c)), pop(c); break;
    default: fail(i, "DF mem");
    }
}

// ---- D9: loads and stores of floats, the control word, and the one-operand forms ----

void remainder(Cpu& c, bool rounded) {
    const FpuRemainder r = fpuRemainder(st(c, 0), st(c, 1), rounded);
    st(c, 0) = r.value;
    setConditions(c, r.bits, kFpuConditions);
}

// D9 E8-EE: 1, log2 10, log2 e, pi, log10 2, ln 2, 0.
constexpr double kConstants[] = {1.0, 3.321928094887362, 1.4426950408889634, 3.141592653589793,
                                 0.3010299956639812, 0.6931471805599453, 0.0};

void registerD9(Cpu& c, const Insn& i) {
    const double x = st(c, 0);
    switch (i.reg) {
    case 0: push(c, st(c, i.rm)); return;   // FLD st(i)
    case 1: std::swap(st(c, 0), st(c, i.rm)); return;
    case 2: if (i.rm == 0) return; break;   // FNOP
    case 4:
        switch (i.rm) {
        case 0: st(c, 0) = -x; return;
        case 1: st(c, 0) = std::fabs(x); return;
        case 4: compare(c, x, 0.0); return;
        case 5: setConditions(c, fpuExamineBits(x, c.fpuEmpty >> c.fpuTop & 1), kFpuConditions); return;
        }
        break;
    case 5:
        if (i.rm == 7) break;
        push(c, kConstants[i.rm]);
        return;
    case 6:
        switch (i.rm) {
        case 0: st(c, 0) = std::exp2(x) - 1.0; return;
        case 1: st(c, 1) = st(c, 1) * std::log2(x), pop(c); return;
        case 2: st(c, 0) = std::tan(x), push(c, 1.0); return;
        case 3: st(c, 1) = std::atan2(st(c, 1), x), pop(c); return;
        case 5: remainder(c, true); return;
        case 6: c.fpuTop = (c.fpuTop - 1) & 7; return;
        case 7: c.fpuTop = (c.fpuTop + 1) & 7; return;
        }
        break;
    case 7:
        switch (i.rm) {
        case 0: remainder(c, false); return;
        case 2: st(c, 0) = std::sqrt(x); return;
        case 3: st(c, 0) = std::sin(x), push(c, std::cos(x)); return;
        case 4: st(c, 0) = fpRoundToInteger(x, rounding(c)); return;
        case 5: {
            // The exponent is limited to what can still change a double before the conversion.
            const double e = st(c, 1);
            st(c, 0) = std::isnan(e) ? e : fpScale(x, static_cast<long long>(std::clamp(e, -8192.0, 8192.0)));
            return;
        }
        case 6: st(c, 0) = std::sin(x); return;
        case 7: st(c, 0) = std::cos(x); return;
        }
        break;
    }
    fail(i, "D9 reg");
}

void opD9(Cpu& c, const Insn& i) {
    if (i.mod == 3) return registerD9(c, i);
    switch (i.reg) {
    case 0: push(c, loadFloat(c, i.ea)); break;
    case 2: storeFloat(c, i.ea, st(c, 0)); break;
    case 3: storeFloat(c, i.ea, st(c, 0)), pop(c); break;
    case 4: case 6: break;   // FLDENV, FNSTENV: no effect
    case 5: c.fpuControl = static_cast<u16>(c.memory->rd16(i.ea)); break;
    case 7: c.memory->wr16(i.ea, c.fpuControl); break;
    default: fail(i, "D9 mem");
    }
}

}  // namespace

void addX87(OpMaps& m) {
    const Handler handlers[8] = {opD8, opD9, opDA, opDB, opDC, opDD, opDE, opDF};
    for (unsigned op = 0; op < 8; ++op) setRow(m.one, 0xD8 + op, handlers[op], {kDword, true});
}

}  // namespace mh::x86
