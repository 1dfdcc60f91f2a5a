// Data movement: MOV, LEA, XCHG, CMPXCHG, CMPXCHG8B, XADD, MOVZX, MOVSX, CMOVcc, SETcc,
// PUSH, POP and their all-register and flag forms, CBW/CWDE, CWD/CDQ, SAHF, LAHF.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// The templates fix operand size and operand form at compile time; the handlers below without
// parameters read i.size on each run instead.
template <unsigned S, RmForm F>
void movRmR(Cpu& c, const Insn& i) { setRm<S, F>(c, i, getR<S>(c, i)); }
template <unsigned S, RmForm F>
void movRRm(Cpu& c, const Insn& i) { setR<S>(c, i, getRm<S, F>(c, i)); }
template <unsigned S>
void movRmImm(Cpu& c, const Insn& i) { setRm<S>(c, i, i.imm); }
// The low three bits of the opcode name the register.
template <unsigned S>
void movRegImm(Cpu& c, const Insn& i) { setReg<S>(c, i.op & 7, i.imm); }
// A0-A3: the accumulator from and to an absolute address.
void movAccMem(Cpu& c, const Insn& i) {
    // The immediate is the address here, not a value; the segment base is added by hand because
    // there is no ModRM operand to carry it.
    const u32 a = i.imm + i.seg;
    if (i.op < 0xA2) setReg(c, 0, i.size, load(c, a, i.size));
    else store(c, a, i.size, getReg(c, 0, i.size));
}
// LEA of a register operand is no instruction.
template <unsigned S>
void lea(Cpu& c, const Insn& i) {
    if (i.mod == 3) fail(i, "opcode");
    // The decoded address includes the segment base, while LEA yields the offset alone.
    setR<S>(c, i, i.ea - i.seg);
}

void xchgRmR(Cpu& c, const Insn& i) {
    const u32 t = getRm(c, i);
    setRm(c, i, getR(c, i));
    setR(c, i, t);
}
void xchgAcc(Cpu& c, const Insn& i) {
    const unsigned n = i.op & 7;
    const u32 t = getReg(c, n, i.size);
    setReg(c, n, i.size, getReg(c, 0, i.size));
    setReg(c, 0, i.size, t);
}

// The subtraction is done only for its flags, those of CMP accumulator, operand. With AL = 5 and a
// memory byte of 7, ZF is clear, AL becomes 7 and memory keeps its value.
void cmpxchg(Cpu& c, const Insn& i) {
    const u32 d = getRm(c, i);
    sub(c, getReg(c, 0, i.size), d, 0, i.size);
    if (c.zf) setRm(c, i, getR(c, i));
    else setReg(c, 0, i.size, d);
}
void xadd(Cpu& c, const Insn& i) {
    const u32 d = getRm(c, i);
    const u32 sum = add(c, d, getR(c, i), 0, i.size);
    // The old value goes in before the sum, so XADD EAX, EAX with 3 ends as 6; the other order
    // would leave 3.
    setR(c, i, d);
    setRm(c, i, sum);
}
// 0F C7 /1 on memory: compare EDX:EAX with the qword, store ECX:EBX on equality.
void cmpxchg8b(Cpu& c, const Insn& i) {
    if (i.reg != 1 || i.mod == 3) fail(i, "0F opcode");
    const u64 v = c.memory->rd64(i.ea);
    // CMPXCHG8B changes ZF and no other flag, so the compare doesn't go through sub.
    c.zf = v == (u64{c.edx} << 32 | c.eax);
    if (c.zf) {
        c.memory->wr64(i.ea, u64{c.ecx} << 32 | c.ebx);
    } else {
        c.eax = static_cast<u32>(v);
        c.edx = static_cast<u32>(v >> 32);
    }
}

// MOVZX and MOVSX from a source of From bytes.
template <unsigned From, bool Signed, unsigned S, RmForm F>
void movExtend(Cpu& c, const Insn& i) {
    const u32 v = getRm<From, F>(c, i);
    // A source byte of 0x80 gives 0xFFFFFF80 signed and 0x80 unsigned; a 16-bit destination takes
    // the low half, 0xFF80.
    setR<S>(c, i, Signed ? sext(v, From) : v);
}
template <unsigned Cc, unsigned S>
void cmov(Cpu& c, const Insn& i) {
    // The source is read even when the condition fails, as on the processor, so a memory operand
    // is accessed either way.
    const u32 v = getRm<S>(c, i);
    if (c.condition(Cc)) setR<S>(c, i, v);
}
template <unsigned Cc>
void setcc(Cpu& c, const Insn& i) { setRm<1>(c, i, c.condition(Cc)); }

void pushReg(Cpu& c, const Insn& i) { push(c, c.r[i.op & 7]); }
// For POP ESP the loaded value replaces the incremented stack pointer.
void popReg(Cpu& c, const Insn& i) { c.r[i.op & 7] = pop(c); }
void pushImm(Cpu& c, const Insn& i) { push(c, i.imm); }
// 8F: the address was decoded before esp moves; with 0x66 only the low half is stored.
void popRm(Cpu& c, const Insn& i) { setRm(c, i, pop(c)); }
void pushad(Cpu& c, const Insn&) {
    // The slot for ESP gets its value from before the first push: starting at 0x1000, the eight
    // pushes end at 0xFE0 and that slot holds 0x1000.
    const u32 sp = c.esp;
    for (unsigned n = 0; n < 8; ++n) push(c, n == 4 ? sp : c.r[n]);
}
void popad(Cpu& c, const Insn&) {
    for (unsigned n = 8; n-- > 0;) {
        const u32 v = pop(c);
        // The saved ESP is popped but dropped; loading it would move the stack in the middle of
        // the sequence.
        if (n != 4) c.r[n] = v;
    }
}
void pushfd(Cpu& c, const Insn&) { push(c, c.packFlags()); }
void popfd(Cpu& c, const Insn&) { c.unpackFlags(pop(c)); }
void sahf(Cpu& c, const Insn&) {
    const u32 ah = getReg(c, 4, 1);
    // 0xD5 selects SF, ZF, AF, PF and CF. DF and OF are fed back in because SAHF must leave them
    // as they are.
    c.unpackFlags((ah & 0xD5) | (c.df << 10) | (c.of << 11));
}
// 0xD7 adds bit 1 to those five flags, which reads as 1 in EFLAGS.
void lahf(Cpu& c, const Insn&) { setReg(c, 4, 1, c.packFlags() & 0xD7); }

// Widens the lower half of the accumulator to the operand size: AX = 0x8000 becomes EAX =
// 0xFFFF8000, or AL goes to AX with a 16-bit operand.
void cbw(Cpu& c, const Insn& i) { setReg(c, 0, i.size, sext(getReg(c, 0, i.size / 2), i.size / 2)); }
// Fills DX or EDX with the accumulator's sign, as a signed division expects.
void cwd(Cpu& c, const Insn& i) { setReg(c, 2, i.size, (getReg(c, 0, i.size) & topBit(i.size)) ? 0xFFFFFFFF : 0); }

}  // namespace

// Fills the one-byte and the 0F opcode maps. Where a row names two handlers, the first is for
// 32-bit operands and the second for 16-bit ones.
void addMoves(OpMaps& m) {
    const auto rmR = [](auto size, auto form) -> Handler { return movRmR<size, form>; };
    const auto rRm = [](auto size, auto form) -> Handler { return movRRm<size, form>; };
    setFormRow(m.one, 0x88, rmR, {kByte});
    setFormRow(m.one, 0x89, rmR, {kWord});
    setFormRow(m.one, 0x8A, rRm, {kByte});
    setFormRow(m.one, 0x8B, rRm, {kWord});
    setRow(m.one, 0xC6, movRmImm<1>, {kByte, true, kIb});
    setRow(m.one, 0xC7, movRmImm<4>, movRmImm<2>, {kWord, true, kIz});
    for (unsigned n = 0; n < 8; ++n) {
        setRow(m.one, 0xB0 + n, movRegImm<1>, {kByte, false, kIb});
        setRow(m.one, 0xB8 + n, movRegImm<4>, movRegImm<2>, {kWord, false, kIz});
        setRow(m.one, 0x50 + n, pushReg, {kDword});
        setRow(m.one, 0x58 + n, popReg, {kDword});
    }
    // The address is 32 bits wide in all four rows, whatever the operand size.
    setRow(m.one, 0xA0, movAccMem, {kByte, false, kId});
    setRow(m.one, 0xA1, movAccMem, {kWord, false, kId});
    setRow(m.one, 0xA2, movAccMem, {kByte, false, kId});
    setRow(m.one, 0xA3, movAccMem, {kWord, false, kId});
    setRow(m.one, 0x8D, lea<4>, lea<2>, {kWord, true});
    setRow(m.one, 0x86, xchgRmR, {kByte, true});
    setRow(m.one, 0x87, xchgRmR, {kWord, true});
    // Starts at 0x91 because 0x90, the exchange of EAX with itself, is NOP.
    for (unsigned op = 0x91; op < 0x98; ++op) setRow(m.one, op, xchgAcc, {kWord});
    setRow(m.two, 0xB0, cmpxchg, {kByte, true});
    setRow(m.two, 0xB1, cmpxchg, {kWord, true});
    setRow(m.two, 0xC0, xadd, {kByte, true});
    setRow(m.two, 0xC1, xadd, {kWord, true});
    setRow(m.two, 0xC7, cmpxchg8b, {kDword, true});
    setFormRow(m.two, 0xB6, [](auto size, auto form) -> Handler { return movExtend<1, false, size, form>; }, {kWord});
    setFormRow(m.two, 0xB7, [](auto size, auto form) -> Handler { return movExtend<2, false, size, form>; }, {kWord});
    setFormRow(m.two, 0xBE, [](auto size, auto form) -> Handler { return movExtend<1, true, size, form>; }, {kWord});
    setFormRow(m.two, 0xBF, [](auto size, auto form) -> Handler { return movExtend<2, true, size, form>; }, {kWord});
    const auto cmovs = byCondition([](auto cc) -> Handler { return cmov<cc, 4>; });
    const auto cmovs16 = byCondition([](auto cc) -> Handler { return cmov<cc, 2>; });
    const auto setccs = byCondition([](auto cc) -> Handler { return setcc<cc>; });
    // The low four bits of the opcode are the condition, which makes them the index into the three
    // handler tables.
    for (unsigned cc = 0; cc < 16; ++cc) {
        setRow(m.two, 0x40 + cc, cmovs[cc], cmovs16[cc], {kWord, true});
        setRow(m.two, 0x90 + cc, setccs[cc], {kByte, true});
    }
    setRow(m.one, 0x68, pushImm, {kDword, false, kId});
    // Shares pushImm with 0x68, so the byte must be sign-extended by its operand kind: 6A FF
    // pushes 0xFFFFFFFF.
    setRow(m.one, 0x6A, pushImm, {kDword, false, kIbs});
    setRow(m.one, 0x8F, popRm, {kWord, true});
    setRow(m.one, 0x60, pushad, {kDword});
    setRow(m.one, 0x61, popad, {kDword});
    setRow(m.one, 0x9C, pushfd, {kDword});
    setRow(m.one, 0x9D, popfd, {kDword});
    setRow(m.one, 0x9E, sahf, {kDword});
    setRow(m.one, 0x9F, lahf, {kDword});
    setRow(m.one, 0x98, cbw, {kWord});
    setRow(m.one, 0x99, cwd, {kWord});
}

}  // namespace mh::x86
