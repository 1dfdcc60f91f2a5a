// The SSE and SSE2 subset of the two-byte map, the MMX encodings acting on the XMM register
// of the same number over all 128 bits, and MXCSR, whose rounding field the rounding
// conversions use. The float forms compute through doubles and round back; nothing sets
// MXCSR's flags or raises an exception.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "modhost/x86/fp_flags.h"
#include "modhost/x86/fp_math.h"
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// The prefix that selects a form; F3 and F2 take precedence over 66.
enum Prefix { kNone, k66, kF3, kF2 };
Prefix prefix(const Insn& i) { return i.rep ? kF3 : i.repne ? kF2 : i.o16 ? k66 : kNone; }

unsigned mxcsrRounding(const Cpu& c) { return (c.mxcsr >> 13) & 3; }

// ---- operands ----

Xmm& dest(Cpu& c, const Insn& i) { return c.xmm[i.reg]; }

Xmm readMemory(const Cpu& c, u32 a, unsigned bytes) {
    Xmm v{};
    if (bytes == 4) {
        v.d[0] = c.memory->rd32(a);
    } else {
        v.q[0] = c.memory->rd64(a);
        if (bytes == 16) v.q[1] = c.memory->rd64(a + 8);
    }
    return v;
}

void writeMemory(Cpu& c, u32 a, const Xmm& v, unsigned bytes) {
    if (bytes == 4) {
        c.memory->wr32(a, v.d[0]);
    } else {
        c.memory->wr64(a, v.q[0]);
        if (bytes == 16) c.memory->wr64(a + 8, v.q[1]);
    }
}

// The source operand: the register rm, or the bytes at ea with the rest zero.
Xmm source(const Cpu& c, const Insn& i, unsigned bytes = 16) {
    return i.mod == 3 ? c.xmm[i.rm] : readMemory(c, i.ea, bytes);
}

// The register's low bytes to the ModRM destination; a register destination keeps the rest.
void storeRm(Cpu& c, const Insn& i, const Xmm& v, unsigned bytes) {
    if (i.mod == 3) std::memcpy(c.xmm[i.rm].b, v.b, bytes);
    else writeMemory(c, i.ea, v, bytes);
}

void needRegister(const Insn& i) {
    if (i.mod != 3) fail(i, "0F opcode");
}

// Lanes of one width, for the packed integer forms.
template <typename T>
T* lanes(Xmm& x) {
    if constexpr (sizeof(T) == 1) return reinterpret_cast<T*>(x.b);
    else if constexpr (sizeof(T) == 2) return reinterpret_cast<T*>(x.w);
    else if constexpr (sizeof(T) == 4) return reinterpret_cast<T*>(x.d);
    else return reinterpret_cast<T*>(x.q);
}

// ---- moves ----

unsigned moveBytes(const Insn& i) {
    const Prefix p = prefix(i);
    return p == kF3 ? 4 : p == kF2 ? 8 : 16;
}

// 0F 10, 28: a scalar load from memory zeroes the rest of the register, from a register
// leaves it unchanged.
void moveLoad(Cpu& c, const Insn& i) {
    const unsigned bytes = i.op2 == 0x28 ? 16 : moveBytes(i);
    if (i.mod == 3) std::memcpy(dest(c, i).b, c.xmm[i.rm].b, bytes);
    else dest(c, i) = readMemory(c, i.ea, bytes);
}

void moveStore(Cpu& c, const Insn& i) { storeRm(c, i, dest(c, i), i.op2 == 0x29 ? 16 : moveBytes(i)); }

// 0F 12, 16: eight bytes of memory into the low or high half; from a register MOVHLPS and MOVLHPS.
void moveHalf(Cpu& c, const Insn& i) {
    const bool high = i.op2 == 0x16;
    u64 v;
    if (i.mod == 3) v = c.xmm[i.rm].q[high ? 0 : 1];
    else v = c.memory->rd64(i.ea);
    dest(c, i).q[high ? 1 : 0] = v;
}

void storeHalf(Cpu& c, const Insn& i) {
    if (i.mod == 3) fail(i, "0F opcode");
    c.memory->wr64(i.ea, dest(c, i).q[i.op2 == 0x17 ? 1 : 0]);
}

// 0F 6E: MOVD xmm, r/m32.
void moveToXmm(Cpu& c, const Insn& i) {
    Xmm v{};
    v.d[0] = getRmOf(c, i, 4);
    dest(c, i) = v;
}

// 0F 7E: F3 MOVQ xmm, xmm/m64; otherwise MOVD r/m32, xmm.
void moveFromXmm(Cpu& c, const Insn& i) {
    if (prefix(i) == kF3) {
        Xmm v{};
        v.q[0] = source(c, i, 8).q[0];
        dest(c, i) = v;
    } else if (i.mod == 3) {
        c.r[i.rm] = dest(c, i).d[0];
    } else {
        c.memory->wr32(i.ea, dest(c, i).d[0]);
    }
}

// 0F 6F, 7F: MOVDQU and MOVDQA; the MMX MOVQ is not implemented.
void moveDq(Cpu& c, const Insn& i) {
    const Prefix p = prefix(i);
    if (p != kF3 && p != k66) fail(i, "mmx movq");
    if (i.op2 == 0x6F) dest(c, i) = source(c, i);
    else storeRm(c, i, dest(c, i), 16);
}

// 0F D6: MOVQ xmm/m64, xmm; a register destination gets its high half zeroed.
void moveQuadStore(Cpu& c, const Insn& i) {
    if (i.mod == 3) {
        c.xmm[i.rm].q[0] = dest(c, i).q[0];
        c.xmm[i.rm].q[1] = 0;
    } else {
        c.memory->wr64(i.ea, dest(c, i).q[0]);
    }
}

void moveMask(Cpu& c, const Insn& i) {
    needRegister(i);
    const Xmm& s = c.xmm[i.rm];
    u32 m = 0;
    if (i.op2 == 0xD7) {
        for (unsigned k = 0; k < 16; ++k) m |= u32(s.b[k] >> 7) << k;
    } else if (prefix(i) == k66) {
        for (unsigned k = 0; k < 2; ++k) m |= u32(s.q[k] >> 63) << k;
    } else {
        for (unsigned k = 0; k < 4; ++k) m |= (s.d[k] >> 31) << k;
    }
    c.r[i.reg] = m;
}

// ---- arithmetic ----

// The float forms compute in double and round back, which gives the single-precision
// results; MIN and MAX compare in the lane's own type and return one operand's bits.
template <typename T>
T arithmetic(u8 op, T d, T s) {
    switch (op) {
    case 0x51: return static_cast<T>(std::sqrt(double(s)));
    case 0x58: return static_cast<T>(double(d) + double(s));
    case 0x59: return static_cast<T>(double(d) * double(s));
    case 0x5C: return static_cast<T>(double(d) - double(s));
    case 0x5D: return d < s ? d : s;
    case 0x5E: return static_cast<T>(double(d) / double(s));
    default: return d > s ? d : s;
    }
}

template <typename T>
bool predicate(unsigned p, T a, T b) {
    switch (p & 7) {
    case 0: return a == b;
    case 1: return a < b;
    case 2: return a <= b;
    case 3: return std::isunordered(a, b);
    case 4: return !(a == b);
    case 5: return !(a < b);
    case 6: return !(a <= b);
    default: return !std::isunordered(a, b);
    }
}

// An operation on the scalar (F3 float, F2 double) or packed (none four floats, 66 two
// doubles) lanes; the other lanes stay.
template <typename Op>
void floatLanes(Cpu& c, const Insn& i, Op op) {
    Xmm& d = dest(c, i);
    switch (prefix(i)) {
    case kF3: { const Xmm s = source(c, i, 4); d.ps[0] = op(d.ps[0], s.ps[0]); break; }
    case kF2: { const Xmm s = source(c, i, 8); d.pd[0] = op(d.pd[0], s.pd[0]); break; }
    case kNone: { const Xmm s = source(c, i); for (unsigned k = 0; k < 4; ++k) d.ps[k] = op(d.ps[k], s.ps[k]); break; }
    case k66: { const Xmm s = source(c, i); for (unsigned k = 0; k < 2; ++k) d.pd[k] = op(d.pd[k], s.pd[k]); break; }
    }
}

void floatArithmetic(Cpu& c, const Insn& i) {
    floatLanes(c, i, [&](auto d, auto s) { return arithmetic(i.op2, d, s); });
}

// CMPPS, CMPSS, CMPPD, CMPSD: all ones or zero per lane.
void floatCompare(Cpu& c, const Insn& i) {
    floatLanes(c, i, [&](auto d, auto s) {
        using T = decltype(d);
        using Bits = std::conditional_t<sizeof(T) == 4, u32, u64>;
        const Bits v = predicate(i.imm, d, s) ? ~Bits{0} : 0;
        T r;
        std::memcpy(&r, &v, sizeof r);
        return r;
    });
}

// UCOMISS, COMISS (4 bytes), UCOMISD, COMISD (66, 8 bytes): the flags as FCOMI.
void scalarCompare(Cpu& c, const Insn& i) {
    if (prefix(i) == k66) compareToFlags(c, dest(c, i).pd[0], source(c, i, 8).pd[0]);
    else compareToFlags(c, dest(c, i).ps[0], source(c, i, 4).ps[0]);
}

void bitwise(Cpu& c, const Insn& i) {
    Xmm& d = dest(c, i);
    const Xmm s = source(c, i);
    for (unsigned k = 0; k < 2; ++k) {
        switch (i.op2) {
        case 0x54: case 0xDB: d.q[k] &= s.q[k]; break;
        case 0x55: case 0xDF: d.q[k] = ~d.q[k] & s.q[k]; break;
        case 0x56: case 0xEB: d.q[k] |= s.q[k]; break;
        default: d.q[k] ^= s.q[k]; break;
        }
    }
}

// ---- conversions ----

// 0F 2A: F3 CVTSI2SS, F2 CVTSI2SD from a signed 32-bit r/m value.
void convertFromInt(Cpu& c, const Insn& i) {
    const auto v = static_cast<s32>(getRmOf(c, i, 4));
    switch (prefix(i)) {
    case kF3: dest(c, i).ps[0] = fpToFloat(v, mxcsrRounding(c)); break;
    case kF2: dest(c, i).pd[0] = v; break;
    default: fail(i, "cvtpi2ps");
    }
}

// 0F 2C truncates, 2D rounds by MXCSR: the low float (F3) or double (otherwise) to a register.
void convertToInt(Cpu& c, const Insn& i) {
    const unsigned mode = i.op2 == 0x2C ? kRoundZero : mxcsrRounding(c);
    const double v = prefix(i) == kF3 ? double(source(c, i, 4).ps[0]) : source(c, i, 8).pd[0];
    c.r[i.reg] = static_cast<u32>(fpToInt32(v, mode));
}

// 0F 5A: between floats and doubles.
void convertPrecision(Cpu& c, const Insn& i) {
    Xmm& d = dest(c, i);
    const unsigned mode = mxcsrRounding(c);
    switch (prefix(i)) {
    case kF3: d.pd[0] = source(c, i, 4).ps[0]; break;
    case kF2: d.ps[0] = fpToFloat(source(c, i, 8).pd[0], mode); break;
    case kNone: {
        const Xmm s = source(c, i, 8);
        d.pd[0] = s.ps[0];
        d.pd[1] = s.ps[1];
        break;
    }
    case k66: {
        const Xmm s = source(c, i);
        Xmm r{};
        r.ps[0] = fpToFloat(s.pd[0], mode);
        r.ps[1] = fpToFloat(s.pd[1], mode);
        d = r;
        break;
    }
    }
}

// 0F 5B: none CVTDQ2PS, F3 CVTTPS2DQ, 66 CVTPS2DQ.
void convertPackedSingle(Cpu& c, const Insn& i) {
    const Xmm s = source(c, i);
    Xmm& d = dest(c, i);
    const Prefix p = prefix(i);
    for (unsigned k = 0; k < 4; ++k) {
        if (p == kF3 || p == k66) {
            d.d[k] = static_cast<u32>(fpToInt32(s.ps[k], p == kF3 ? kRoundZero : mxcsrRounding(c)));
        } else {
            d.ps[k] = fpToFloat(static_cast<s32>(s.d[k]), mxcsrRounding(c));
        }
    }
}

// 0F E6: F3 CVTDQ2PD, 66 CVTTPD2DQ, otherwise CVTPD2DQ; the high 8 bytes zeroed.
void convertPackedDouble(Cpu& c, const Insn& i) {
    Xmm r{};
    if (prefix(i) == kF3) {
        const Xmm s = source(c, i, 8);
        r.pd[0] = static_cast<s32>(s.d[0]);
        r.pd[1] = static_cast<s32>(s.d[1]);
    } else {
        const Xmm s = source(c, i);
        const unsigned mode = prefix(i) == k66 ? kRoundZero : mxcsrRounding(c);
        r.d[0] = static_cast<u32>(fpToInt32(s.pd[0], mode));
        r.d[1] = static_cast<u32>(fpToInt32(s.pd[1], mode));
    }
    dest(c, i) = r;
}

// ---- shuffles and unpacks ----

// 0F 14, 15: UNPCKLPS/UNPCKHPS (none), UNPCKLPD/UNPCKHPD (66).
template <typename T>
void interleave(Xmm& d, Xmm s, bool high) {
    constexpr unsigned n = 16 / sizeof(T);
    Xmm a = d;
    T* r = lanes<T>(d);
    const T* x = lanes<T>(a);
    const T* y = lanes<T>(s);
    const unsigned base = high ? n / 2 : 0;
    for (unsigned k = 0; k < n / 2; ++k) {
        r[2 * k] = x[base + k];
        r[2 * k + 1] = y[base + k];
    }
}

void unpackFloat(Cpu& c, const Insn& i) {
    const bool high = i.op2 == 0x15;
    if (prefix(i) == k66) interleave<u64>(dest(c, i), source(c, i), high);
    else interleave<u32>(dest(c, i), source(c, i), high);
}

// 0F 60-62, 68-6A, 6C, 6D: PUNPCKL/H BW, WD, DQ, QDQ.
void unpackInteger(Cpu& c, const Insn& i) {
    const bool high = i.op2 == 0x6D || (i.op2 >= 0x68 && i.op2 <= 0x6A);
    const unsigned width = i.op2 >= 0x6C ? 3 : (i.op2 & 3);   // log2 of the element size
    Xmm& d = dest(c, i);
    const Xmm s = source(c, i);
    switch (width) {
    case 0: interleave<u8>(d, s, high); break;
    case 1: interleave<u16>(d, s, high); break;
    case 2: interleave<u32>(d, s, high); break;
    default: interleave<u64>(d, s, high); break;
    }
}

// 0F 70: 66 PSHUFD, F2 PSHUFLW, F3 PSHUFHW; without a prefix it is the MMX PSHUFW.
void shuffleInteger(Cpu& c, const Insn& i) {
    const Xmm s = source(c, i);
    Xmm r = s;
    switch (prefix(i)) {
    case k66: for (unsigned k = 0; k < 4; ++k) r.d[k] = s.d[(i.imm >> (2 * k)) & 3]; break;
    case kF2: for (unsigned k = 0; k < 4; ++k) r.w[k] = s.w[(i.imm >> (2 * k)) & 3]; break;
    case kF3: for (unsigned k = 0; k < 4; ++k) r.w[4 + k] = s.w[4 + ((i.imm >> (2 * k)) & 3)]; break;
    case kNone: fail(i, "mmx pshufw");
    }
    dest(c, i) = r;
}

// 0F C6: none SHUFPS, 66 SHUFPD.
void shuffleFloat(Cpu& c, const Insn& i) {
    const Xmm d = dest(c, i), s = source(c, i);
    Xmm r;
    if (prefix(i) == k66) {
        r.q[0] = d.q[i.imm & 1];
        r.q[1] = s.q[(i.imm >> 1) & 1];
    } else {
        r.d[0] = d.d[i.imm & 3];
        r.d[1] = d.d[(i.imm >> 2) & 3];
        r.d[2] = s.d[(i.imm >> 4) & 3];
        r.d[3] = s.d[(i.imm >> 6) & 3];
    }
    dest(c, i) = r;
}

// ---- packed integers ----

template <typename T, typename Op>
void eachLane(Xmm& d, Xmm s, Op op) {
    T* a = lanes<T>(d);
    const T* b = lanes<T>(s);
    for (unsigned k = 0; k < 16 / sizeof(T); ++k) a[k] = static_cast<T>(op(a[k], b[k]));
}

// PADD and PSUB of each width (F8-FE, D4), wrapping; PCMPEQB/W/D (74-76).
void packedInteger(Cpu& c, const Insn& i) {
    Xmm& d = dest(c, i);
    const Xmm s = source(c, i);
    const auto addOp = [](auto a, auto b) { return a + b; };
    const auto subOp = [](auto a, auto b) { return a - b; };
    const auto eqOp = [](auto a, auto b) { return a == b ? ~decltype(a){0} : 0; };
    switch (i.op2) {
    case 0x74: eachLane<u8>(d, s, eqOp); break;
    case 0x75: eachLane<u16>(d, s, eqOp); break;
    case 0x76: eachLane<u32>(d, s, eqOp); break;
    case 0xD4: eachLane<u64>(d, s, addOp); break;
    case 0xF8: eachLane<u8>(d, s, subOp); break;
    case 0xF9: eachLane<u16>(d, s, subOp); break;
    case 0xFA: eachLane<u32>(d, s, subOp); break;
    case 0xFB: eachLane<u64>(d, s, subOp); break;
    case 0xFC: eachLane<u8>(d, s, addOp); break;
    case 0xFD: eachLane<u16>(d, s, addOp); break;
    default: eachLane<u32>(d, s, addOp); break;
    }
}

// Logical shifts by at least the width give 0; arithmetic ones shift by at most width - 1.
template <typename T>
void shiftLanes(Xmm& x, unsigned kind, unsigned count) {
    constexpr unsigned bits = 8 * sizeof(T);
    using Signed = std::make_signed_t<T>;
    T* v = lanes<T>(x);
    for (unsigned k = 0; k < 16 / sizeof(T); ++k) {
        if (kind == 4) v[k] = static_cast<T>(static_cast<Signed>(v[k]) >> (count < bits ? count : bits - 1));
        else if (count >= bits) v[k] = 0;
        else v[k] = static_cast<T>(kind == 2 ? v[k] >> count : v[k] << count);
    }
}

void shiftBytes(Xmm& x, bool left, unsigned count) {
    Xmm r{};
    if (count < 16) {
        if (left) std::memcpy(r.b + count, x.b, 16 - count);
        else std::memcpy(r.b, x.b + count, 16 - count);
    }
    x = r;
}

// 0F 71, 72, 73 with an immediate count on the register rm: /2 right, /4 arithmetic right
// (words and dwords), 73 /3 and /7 by bytes; the other reg fields shift left.
void shiftImmediate(Cpu& c, const Insn& i) {
    needRegister(i);
    Xmm& x = c.xmm[i.rm];
    const unsigned kind = i.reg == 2 || (i.reg == 4 && i.op2 != 0x73) ? i.reg : 6;
    if (i.op2 == 0x71) shiftLanes<u16>(x, kind, i.imm);
    else if (i.op2 == 0x72) shiftLanes<u32>(x, kind, i.imm);
    else if (i.reg == 3 || i.reg == 7) shiftBytes(x, i.reg == 7, i.imm);
    else shiftLanes<u64>(x, kind, i.imm);
}

// ---- 0F AE: fences, LDMXCSR, STMXCSR ----

void groupAE(Cpu& c, const Insn& i) {
    if (i.mod == 3) {
        if (i.reg >= 5) return;   // LFENCE, MFENCE, SFENCE
    } else if (i.reg == 2) {
        c.mxcsr = c.memory->rd32(i.ea);
        return;
    } else if (i.reg == 3) {
        c.memory->wr32(i.ea, c.mxcsr);
        return;
    }
    fail(i, "0F AE");
}

}  // namespace

void addSse(OpMaps& m) {
    const auto row = [&](unsigned op, Handler run, Imm imm = kNoImm) { setRow(m.two, op, run, {kDword, true, imm}); };
    row(0x10, moveLoad);
    row(0x28, moveLoad);
    row(0x11, moveStore);
    row(0x29, moveStore);
    row(0x12, moveHalf);
    row(0x16, moveHalf);
    row(0x13, storeHalf);
    row(0x17, storeHalf);
    row(0x14, unpackFloat);
    row(0x15, unpackFloat);
    row(0x2A, convertFromInt);
    row(0x2C, convertToInt);
    row(0x2D, convertToInt);
    row(0x2E, scalarCompare);
    row(0x2F, scalarCompare);
    row(0x50, moveMask);
    row(0xD7, moveMask);
    for (unsigned op : {0x51, 0x58, 0x59, 0x5C, 0x5D, 0x5E, 0x5F}) row(op, floatArithmetic);
    for (unsigned op : {0x54, 0x55, 0x56, 0x57, 0xDB, 0xDF, 0xEB, 0xEF}) row(op, bitwise);
    row(0x5A, convertPrecision);
    row(0x5B, convertPackedSingle);
    row(0xE6, convertPackedDouble);
    for (unsigned op : {0x60, 0x61, 0x62, 0x68, 0x69, 0x6A, 0x6C, 0x6D}) row(op, unpackInteger);
    row(0x6E, moveToXmm);
    row(0x7E, moveFromXmm);
    row(0x6F, moveDq);
    row(0x7F, moveDq);
    row(0xD6, moveQuadStore);
    row(0x70, shuffleInteger, kIb);
    row(0xC6, shuffleFloat, kIb);
    row(0xC2, floatCompare, kIb);
    for (unsigned op : {0x71, 0x72, 0x73}) row(op, shiftImmediate, kIb);
    for (unsigned op : {0x74, 0x75, 0x76, 0xD4, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE}) row(op, packedInteger);
    row(0xAE, groupAE);
}

}  // namespace mh::x86
