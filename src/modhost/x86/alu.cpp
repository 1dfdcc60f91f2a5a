// ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in all their forms, INC, DEC, TEST, and group 4/5.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

enum : unsigned { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

u32 alu(Cpu& c, unsigned op, u32 a, u32 b, unsigned size) {
    switch (op) {
    case kAdd: return add(c, a, b, 0, size);
    case kOr: return logic(c, a | b, size);
    case kAdc: return add(c, a, b, c.cf, size);
    case kSbb: return sub(c, a, b, c.cf, size);
    case kAnd: return logic(c, a & b, size);
    case kXor: return logic(c, a ^ b, size);
    default: return sub(c, a, b, 0, size);   // SUB and CMP
    }
}

void aluRmR(Cpu& c, Insn& i) {
    const unsigned op = i.op >> 3;
    const u32 r = alu(c, op, getRm(c, i), getR(c, i), i.size);
    if (op != kCmp) setRm(c, i, r);
}

void aluRRm(Cpu& c, Insn& i) {
    const unsigned op = i.op >> 3;
    const u32 r = alu(c, op, getR(c, i), getRm(c, i), i.size);
    if (op != kCmp) setR(c, i, r);
}

void aluAccImm(Cpu& c, Insn& i) {
    const unsigned op = i.op >> 3;
    const u32 r = alu(c, op, getReg(c, 0, i.size), i.imm, i.size);
    if (op != kCmp) setReg(c, 0, i.size, r);
}

void group1(Cpu& c, Insn& i) {
    const u32 r = alu(c, i.reg, getRm(c, i), i.imm, i.size);
    if (i.reg != kCmp) setRm(c, i, r);
}

// INC and DEC keep CF.
u32 incDec(Cpu& c, u32 v, bool dec, unsigned size) {
    const u8 cf = c.cf;
    const u32 r = dec ? sub(c, v, 1, 0, size) : add(c, v, 1, 0, size);
    c.cf = cf;
    return r;
}

void incDecReg(Cpu& c, Insn& i) {
    const unsigned n = i.op & 7;
    setReg(c, n, i.size, incDec(c, getReg(c, n, i.size), i.op >= 0x48, i.size));
}

void testRmR(Cpu& c, Insn& i) { logic(c, getRm(c, i) & getR(c, i), i.size); }
void testAccImm(Cpu& c, Insn& i) { logic(c, getReg(c, 0, i.size) & i.imm, i.size); }

// FE and FF: INC and DEC of the opcode's size; CALL, JMP and PUSH always of a dword.
void group5(Cpu& c, Insn& i) {
    switch (i.reg) {
    case 0:
    case 1: setRm(c, i, incDec(c, getRm(c, i), i.reg == 1, i.size)); return;
    case 2: {
        const u32 target = getRmOf(c, i, 4);
        push(c, c.eip);
        c.eip = target;
        return;
    }
    case 4: c.eip = getRmOf(c, i, 4); return;
    case 6: push(c, getRmOf(c, i, 4)); return;
    default: fail(i, "FF group");
    }
}

}  // namespace

void addAlu(OpMaps& m) {
    for (unsigned op = 0; op < 0x40; op += 8) {
        setRow(m.one, op + 0, aluRmR, {kByte, true});
        setRow(m.one, op + 1, aluRmR, {kWord, true});
        setRow(m.one, op + 2, aluRRm, {kByte, true});
        setRow(m.one, op + 3, aluRRm, {kWord, true});
        setRow(m.one, op + 4, aluAccImm, {kByte, false, kIb});
        setRow(m.one, op + 5, aluAccImm, {kWord, false, kIz});
    }
    setRow(m.one, 0x80, group1, {kByte, true, kIb});
    setRow(m.one, 0x81, group1, {kWord, true, kIz});
    setRow(m.one, 0x82, group1, {kByte, true, kIb});
    setRow(m.one, 0x83, group1, {kWord, true, kIbs});
    for (unsigned op = 0x40; op < 0x50; ++op) setRow(m.one, op, incDecReg, {kWord});
    setRow(m.one, 0x84, testRmR, {kByte, true});
    setRow(m.one, 0x85, testRmR, {kWord, true});
    setRow(m.one, 0xA8, testAccImm, {kByte, false, kIb});
    setRow(m.one, 0xA9, testAccImm, {kWord, false, kIz});
    setRow(m.one, 0xFE, group5, {kByte, true});
    setRow(m.one, 0xFF, group5, {kWord, true});
}

}  // namespace mh::x86
