// Group 3 (TEST, NOT, NEG, MUL, IMUL, DIV, IDIV) and the two- and three-operand IMUL.
// Division is computed wide enough never to trap in the host: an oversized quotient is
// truncated to its destination, only a zero divisor fails.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// The accumulator pair of the size: AX for bytes (as one value), DX:AX, EDX:EAX.
u64 pairOf(const Cpu& c, unsigned size) {
    if (size == 1) return c.eax & 0xFFFF;
    if (size == 2) return (c.edx & 0xFFFF) << 16 | (c.eax & 0xFFFF);
    return u64{c.edx} << 32 | c.eax;
}

// Stores the low and high halves of a product or the quotient and remainder.
void setPair(Cpu& c, u32 low, u32 high, unsigned size) {
    if (size == 1) {
        setReg(c, 0, 1, low);
        setReg(c, 4, 1, high);   // AH
    } else {
        setReg(c, 0, size, low);
        setReg(c, 2, size, high);
    }
}

void multiply(Cpu& c, u32 src, unsigned size, bool isSigned) {
    const unsigned w = 8 * size;
    const u32 a = getReg(c, 0, size);
    const u64 product = isSigned ? static_cast<u64>(s64{static_cast<s32>(sext(a, size))} * static_cast<s32>(sext(src, size)))
                                 : u64{a} * src;
    const u32 low = static_cast<u32>(product) & mask(size), high = static_cast<u32>(product >> w) & mask(size);
    setPair(c, low, high, size);
    const bool significant = isSigned ? high != (sext(low, size) >> 31 ? mask(size) : 0) : high != 0;
    c.cf = c.of = significant;
}

void divide(Cpu& c, const Insn& i, u32 src, bool isSigned) {
    if (src == 0) fail(i, "divide by zero");
    const unsigned size = i.size, w = 8 * size;
    const u64 dividend = pairOf(c, size);
    u64 quotient, remainder;
    if (isSigned) {
        // Sign-extend the 2w-bit dividend; __int128 keeps INT64_MIN / -1 from trapping.
        const __int128 n = size == 4 ? static_cast<__int128>(static_cast<s64>(dividend))
                                     : static_cast<__int128>(static_cast<s64>(dividend << (64 - 2 * w)) >> (64 - 2 * w));
        const __int128 d = static_cast<s32>(sext(src, size));
        quotient = static_cast<u64>(n / d);
        remainder = static_cast<u64>(n % d);
    } else {
        quotient = dividend / src;
        remainder = dividend % src;
    }
    setPair(c, static_cast<u32>(quotient) & mask(size), static_cast<u32>(remainder) & mask(size), size);
}

void group3(Cpu& c, const Insn& i) {
    switch (i.reg) {
    case 0:
    case 1: {
        const u32 imm = i.size == 1 ? fetch8(c) : i.size == 2 ? fetch16(c) : fetch32(c);
        logic(c, getRm(c, i) & imm, i.size);
        return;
    }
    case 2: setRm(c, i, ~getRm(c, i)); return;
    case 3: {
        const u32 v = getRm(c, i);
        setRm(c, i, sub(c, 0, v, 0, i.size));
        c.cf = (v & mask(i.size)) != 0;
        return;
    }
    case 4: multiply(c, getRm(c, i), i.size, false); return;
    case 5: multiply(c, getRm(c, i), i.size, true); return;
    case 6: divide(c, i, getRm(c, i), false); return;
    default: divide(c, i, getRm(c, i), true); return;
    }
}

// IMUL r, r/m, imm and IMUL r, r/m: CF = OF = the product does not fit the destination.
template <unsigned S>
void imulInto(Cpu& c, const Insn& i, u32 a, u32 b) {
    const s64 product = s64{static_cast<s32>(sext(a, S))} * static_cast<s32>(sext(b, S));
    const u32 r = static_cast<u32>(product) & mask(S);
    c.cf = c.of = static_cast<s64>(static_cast<s32>(sext(r, S))) != product;
    setR<S>(c, i, r);
}

template <unsigned S, RmForm F>
void imulImm(Cpu& c, const Insn& i) { imulInto<S>(c, i, getRm<S, F>(c, i), i.imm); }
template <unsigned S, RmForm F>
void imulRm(Cpu& c, const Insn& i) { imulInto<S>(c, i, getR<S>(c, i), getRm<S, F>(c, i)); }

}  // namespace

void addMulDiv(OpMaps& m) {
    setRow(m.one, 0xF6, group3, {kByte, true});
    setRow(m.one, 0xF7, group3, {kWord, true});
    endBlocks(m.one, {0xF6, 0xF7});   // TEST reads its immediate
    const auto imm = [](auto size, auto form) -> Handler { return imulImm<size, form>; };
    setFormRow(m.one, 0x69, imm, {kWord, true, kIz});
    setFormRow(m.one, 0x6B, imm, {kWord, true, kIbs});
    setFormRow(m.two, 0xAF, [](auto size, auto form) -> Handler { return imulRm<size, form>; }, {kWord});
}

}  // namespace mh::x86
