// BT, BTS, BTR, BTC, BSF, BSR and BSWAP.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// Changes bit `bit` of v as the test's kind says (0 BT, 1 BTS, 2 BTR, 3 BTC); CF = the bit before.
u32 testBit(Cpu& c, unsigned kind, u32 v, unsigned bit) {
    c.cf = (v >> bit) & 1;
    switch (kind) {
    case 1: return v | (1u << bit);
    case 2: return v & ~(1u << bit);
    case 3: return v ^ (1u << bit);
    default: return v;
    }
}

// 0F A3, AB, B3, BB: with a memory destination the register offset also selects the dword.
void bitTestReg(Cpu& c, const Insn& i) {
    const unsigned kind = (i.op2 >> 3) & 3;
    const u32 offset = getR(c, i);
    if (i.mod == 3) {
        const u32 v = getRm(c, i);
        const u32 r = testBit(c, kind, v, offset & (8 * i.size - 1));
        if (kind) setRm(c, i, r);
        return;
    }
    const s32 dword = i.size == 2 ? static_cast<s32>(offset >> 5) : static_cast<s32>(offset) >> 5;
    const u32 a = i.ea + 4 * static_cast<u32>(dword);
    const u32 v = c.memory->rd32(a);
    const u32 r = testBit(c, kind, v, offset & 31);
    if (kind) c.memory->wr32(a, r);
}

// 0F BA: group 8 with the bit index in imm8.
void bitTestImm(Cpu& c, const Insn& i) {
    if (i.reg < 4) fail(i, "0F opcode");
    const unsigned kind = i.reg - 4;
    const u32 r = testBit(c, kind, getRm(c, i), i.imm & (8 * i.size - 1));
    if (kind) setRm(c, i, r);
}

void bitScan(Cpu& c, const Insn& i) {
    const u32 v = getRm(c, i);
    c.zf = v == 0;
    if (v == 0) return;
    setR(c, i, i.op2 == 0xBC ? __builtin_ctz(v) : 31 - __builtin_clz(v));
}

void bswap(Cpu& c, const Insn& i) { c.r[i.op2 & 7] = __builtin_bswap32(c.r[i.op2 & 7]); }

}  // namespace

void addBits(OpMaps& m) {
    for (unsigned op : {0xA3, 0xAB, 0xB3, 0xBB}) setRow(m.two, op, bitTestReg, {kWord, true});
    setRow(m.two, 0xBA, bitTestImm, {kWord, true, kIb});
    setRow(m.two, 0xBC, bitScan, {kWord, true});
    setRow(m.two, 0xBD, bitScan, {kWord, true});
    for (unsigned op = 0xC8; op < 0xD0; ++op) setRow(m.two, op, bswap, {kDword});
}

}  // namespace mh::x86
