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

// The operation is the reg field.
template <Count N, unsigned Kind, unsigned S, RmForm F>
void group2(Cpu& c, const Insn& i) {
    const unsigned count = (N == kByCl ? c.ecx : N == kByOne ? 1 : i.imm) & 31;
    if (count == 0) return;
    setRm<S, F>(c, i, shiftOrRotate(c, Kind, getRm<S, F>(c, i), count, S));
}

// The handlers of a count source by form (memory, register), then by size: bytes, 32 bits, 16 bits.
template <Count N>
std::array<std::array<GroupHandlers, 3>, 2> group2Handlers() {
    const auto make = [](auto size, auto form) {
        return byReg([](auto kind) -> Handler { return group2<N, kind, decltype(size)::value, decltype(form)::value>; });
    };
    constexpr std::integral_constant<RmForm, kRmMemory> memory;
    constexpr std::integral_constant<RmForm, kRmRegister> reg;
    constexpr std::integral_constant<unsigned, 1> byte;
    constexpr std::integral_constant<unsigned, 2> word;
    constexpr std::integral_constant<unsigned, 4> dword;
    return {{{make(byte, memory), make(dword, memory), make(word, memory)}, {make(byte, reg), make(dword, reg), make(word, reg)}}};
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
    // By the count's source (the immediate, 1, CL), as the rows C0/C1, D0/D1, D2/D3 follow.
    static const std::array<std::array<GroupHandlers, 3>, 2> group2[3] = {
        group2Handlers<kByImm>(), group2Handlers<kByOne>(), group2Handlers<kByCl>()};
    const unsigned rows[3] = {0xC0, 0xD0, 0xD2};
    for (unsigned n = 0; n < 3; ++n) {
        const auto& memory = group2[n][0];
        const auto& reg = group2[n][1];
        const Imm imm = n == 0 ? kIb : kNoImm;
        setGroup(m.one, rows[n], memory[0], memory[0], {kByte, true, imm});
        setGroupRegister(m.one, rows[n], reg[0], reg[0]);
        setGroup(m.one, rows[n] + 1, memory[1], memory[2], {kWord, true, imm});
        setGroupRegister(m.one, rows[n] + 1, reg[1], reg[2]);
    }
    setRow(m.two, 0xA4, doubleShift, {kWord, true, kIb});
    setRow(m.two, 0xA5, doubleShift, {kWord, true});
    setRow(m.two, 0xAC, doubleShift, {kWord, true, kIb});
    setRow(m.two, 0xAD, doubleShift, {kWord, true});
}

}  // namespace mh::x86
