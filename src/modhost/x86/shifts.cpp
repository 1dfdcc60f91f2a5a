// Group 2 (ROL, ROR, RCL, RCR, SHL, SHR, SAR by imm8, 1 or CL), SHLD and SHRD.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// The operand shifted or rotated by count (already masked to 5 bits, not 0).
inline u32 shiftOrRotate(Cpu& c, unsigned kind, u32 v, unsigned count, unsigned size) {
    const unsigned w = 8 * size;
    const u32 m = mask(size), top = topBit(size);
    u32 r;
    switch (kind) {
    case 0: {   // ROL
        const unsigned n = count % w;
        r = n ? ((v << n) | (v >> (w - n))) & m : v;
        c.cf = r & 1;
        c.of = c.cf ^ ((r & top) != 0);
        return r;
    }
    case 1: {   // ROR
        const unsigned n = count % w;
        r = n ? ((v >> n) | (v << (w - n))) & m : v;
        c.cf = (r & top) != 0;
        c.of = c.cf ^ ((r >> (w - 2)) & 1);
        return r;
    }
    case 2:     // RCL and RCR: the (w + 1)-bit value of CF above the operand
    case 3: {
        const u64 wide = (u64{c.cf} << w) | v, wideMask = (u64{1} << (w + 1)) - 1;
        const unsigned n = count % (w + 1);
        const u64 rotated = kind == 2 ? ((wide << n) | (wide >> (w + 1 - n))) & wideMask
                                      : ((wide >> n) | (wide << (w + 1 - n))) & wideMask;
        r = static_cast<u32>(rotated) & m;
        c.cf = (rotated >> w) & 1;
        c.of = kind == 2 ? c.cf ^ ((r & top) != 0) : ((r >> (w - 1)) ^ (r >> (w - 2))) & 1;
        return r;
    }
    case 4:     // SHL (and reg field 6)
    case 6:
        c.cf = count <= w ? (v >> (w - count)) & 1 : 0;
        r = (v << count) & m;
        c.of = c.cf ^ ((r & top) != 0);
        break;
    case 5:     // SHR
        c.cf = count <= w ? (v >> (count - 1)) & 1 : 0;
        c.of = (v & top) != 0;
        r = v >> count;
        break;
    default: {  // SAR
        const s32 sv = static_cast<s32>(sext(v, size));
        c.cf = (sv >> (count - 1)) & 1;
        c.of = 0;
        r = static_cast<u32>(sv >> count) & m;
        break;
    }
    }
    setResultFlags(c, r, size);
    return r;
}

// Group 2 by its count's source: the immediate (C0, C1), 1 (D0, D1) or CL (D2, D3).
enum Count { kByImm, kByOne, kByCl };

template <Count N, unsigned S>
void group2(Cpu& c, const Insn& i) {
    const unsigned count = (N == kByCl ? c.ecx : N == kByOne ? 1 : i.imm) & 31;
    if (count == 0) return;
    setRm<S>(c, i, shiftOrRotate(c, i.reg, getRm<S>(c, i), count, S));
}

// SHLD and SHRD: the destination shifted with bits coming in from the register.
void doubleShift(Cpu& c, const Insn& i) {
    const unsigned count = ((i.op2 & 1) ? c.ecx : i.imm) & 31;
    if (count == 0) return;
    const unsigned w = 8 * i.size;
    const u64 d = getRm(c, i), s = getR(c, i);
    u32 r;
    if (i.op2 < 0xA8) {   // SHLD
        const u64 wide = (d << w) | s;
        r = static_cast<u32>((wide << count) >> w) & mask(i.size);
        c.cf = (wide >> (2 * w - count)) & 1;
    } else {              // SHRD
        const u64 wide = (s << w) | d;
        r = static_cast<u32>(wide >> count) & mask(i.size);
        c.cf = (wide >> (count - 1)) & 1;
    }
    setResultFlags(c, r, i.size);
    setRm(c, i, r);
}

}  // namespace

void addShifts(OpMaps& m) {
    setRow(m.one, 0xC0, group2<kByImm, 1>, {kByte, true, kIb});
    setRow(m.one, 0xC1, group2<kByImm, 4>, group2<kByImm, 2>, {kWord, true, kIb});
    setRow(m.one, 0xD0, group2<kByOne, 1>, {kByte, true});
    setRow(m.one, 0xD1, group2<kByOne, 4>, group2<kByOne, 2>, {kWord, true});
    setRow(m.one, 0xD2, group2<kByCl, 1>, {kByte, true});
    setRow(m.one, 0xD3, group2<kByCl, 4>, group2<kByCl, 2>, {kWord, true});
    setRow(m.two, 0xA4, doubleShift, {kWord, true, kIb});
    setRow(m.two, 0xA5, doubleShift, {kWord, true});
    setRow(m.two, 0xAC, doubleShift, {kWord, true, kIb});
    setRow(m.two, 0xAD, doubleShift, {kWord, true});
}

}  // namespace mh::x86
