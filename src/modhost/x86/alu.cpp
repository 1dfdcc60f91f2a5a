// ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in all their forms, INC, DEC, TEST, and group 4/5.
// Handlers are made per operation and operand size.
#include <tuple>

#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

// Carries out the integer arithmetic and logic instructions and enters their handlers in the
// opcode maps. The operation numbers follow the processor's encoding: times 8 they give an
// operation's first opcode, and they are also the reg field of group 1. The handlers fetch
// operands for their form, let alu compute the result and flags, and store the result unless the
// operation is CMP. addAlu must fill the maps before code using these opcodes is decoded, since
// the decoder takes its handlers from them.
enum : unsigned { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

// S is the operand size in bytes. The result is returned for CMP too; leaving it unstored is up to
// the callers.
template <unsigned S>
u32 alu(Cpu& c, unsigned op, u32 a, u32 b) {
    switch (op) {
    case kAdd: return add(c, a, b, 0, S);
    case kOr: return logic(c, a | b, S);
    case kAdc: return add(c, a, b, c.cf, S);
    case kSbb: return sub(c, a, b, c.cf, S);
    case kAnd: return logic(c, a & b, S);
    case kXor: return logic(c, a ^ b, S);
    default: return sub(c, a, b, 0, S);   // SUB and CMP
    }
}

template <unsigned Op, unsigned S, RmForm F>
void aluRmR(Cpu& c, const Insn& i) {
    const u32 r = alu<S>(c, Op, getRm<S, F>(c, i), getR<S>(c, i));
    // CMP is wanted for its flags alone; storing the difference would destroy the operand.
    if (Op != kCmp) setRm<S, F>(c, i, r);
}

template <unsigned Op, unsigned S, RmForm F>
void aluRRm(Cpu& c, const Insn& i) {
    // The register is the left operand here, the reverse of aluRmR, which matters for SUB, SBB and
    // CMP.
    const u32 r = alu<S>(c, Op, getR<S>(c, i), getRm<S, F>(c, i));
    if (Op != kCmp) setR<S>(c, i, r);
}

template <unsigned Op, unsigned S>
void aluAccImm(Cpu& c, const Insn& i) {
    // Register 0 is the accumulator: AL, AX or EAX by size.
    const u32 r = alu<S>(c, Op, getReg<S>(c, 0), i.imm);
    if (Op != kCmp) setReg<S>(c, 0, r);
}

// Group 1: the operation is the reg field.
template <unsigned Op, unsigned S, RmForm F>
void aluRmImm(Cpu& c, const Insn& i) {
    const u32 r = alu<S>(c, Op, getRm<S, F>(c, i), i.imm);
    if (Op != kCmp) setRm<S, F>(c, i, r);
}

// INC and DEC keep CF.
u32 incDec(Cpu& c, u32 v, bool dec, unsigned size) {
    // The shared add and sub helpers set CF with the other flags, so it is saved and put back.
    // Guest loops that chain ADC across a DEC depend on this.
    const u8 cf = c.cf;
    const u32 r = dec ? sub(c, v, 1, 0, size) : add(c, v, 1, 0, size);
    c.cf = cf;
    return r;
}

template <bool Dec, unsigned S>
void incDecReg(Cpu& c, const Insn& i) {
    // The opcode's low three bits name the register: 0x43 and 0x4B both mean number 3, EBX.
    const unsigned n = i.op & 7;
    setReg<S>(c, n, incDec(c, getReg<S>(c, n), Dec, S));
}

template <unsigned S, RmForm F>
void testRmR(Cpu& c, const Insn& i) { logic(c, getRm<S, F>(c, i) & getR<S>(c, i), S); }
template <unsigned S>
void testAccImm(Cpu& c, const Insn& i) { logic(c, getReg<S>(c, 0) & i.imm, S); }

// FE and FF: INC and DEC of the opcode's size; CALL, JMP and PUSH always of a dword.
template <unsigned S>
void group5(Cpu& c, const Insn& i) {
    switch (i.reg) {
    case 0:
    case 1: setRm<S>(c, i, incDec(c, getRm<S>(c, i), i.reg == 1, S)); return;
    case 2: {
        // Read before the push, which lowers esp and writes below it: CALL ESP would otherwise
        // jump to the lowered value. eip is already past this instruction, so it is the return
        // address.
        const u32 target = getRm<4>(c, i);
        push(c, c.eip);
        c.eip = target;
        return;
    }
    case 4: c.eip = getRm<4>(c, i); return;
    case 6: push(c, getRm<4>(c, i)); return;
    // Reg values 3, 5 and 7 end here, among them the far CALL and JMP.
    default: fail(i, "FF group");
    }
}

template <unsigned Op>
void addOperation(OpMaps& m) {
    // XOR is 6, so its rows start at 0x30: 0x30 to 0x33 are the ModRM forms, 0x34 and 0x35 the
    // accumulator with an immediate.
    const unsigned base = Op * 8;
    const auto rmR = [](auto size, auto form) -> Handler { return aluRmR<Op, size, form>; };
    const auto rRm = [](auto size, auto form) -> Handler { return aluRRm<Op, size, form>; };
    setFormRow(m.one, base + 0, rmR, {kByte});
    setFormRow(m.one, base + 1, rmR, {kWord});
    setFormRow(m.one, base + 2, rRm, {kByte});
    setFormRow(m.one, base + 3, rRm, {kWord});
    setRow(m.one, base + 4, aluAccImm<Op, 1>, {kByte, false, kIb});
    setRow(m.one, base + 5, aluAccImm<Op, 4>, aluAccImm<Op, 2>, {kWord, false, kIz});
}

}  // namespace

void addAlu(OpMaps& m) {
    addOperation<kAdd>(m);
    addOperation<kOr>(m);
    addOperation<kAdc>(m);
    addOperation<kSbb>(m);
    addOperation<kAnd>(m);
    addOperation<kSub>(m);
    addOperation<kXor>(m);
    addOperation<kCmp>(m);
    // By form (memory, register), then by size: bytes, 32 bits, 16 bits.
    static const GroupHandlers group1[2][3] = {
        {byReg([](auto op) -> Handler { return aluRmImm<op, 1, kRmMemory>; }),
         byReg([](auto op) -> Handler { return aluRmImm<op, 4, kRmMemory>; }),
         byReg([](auto op) -> Handler { return aluRmImm<op, 2, kRmMemory>; })},
        {byReg([](auto op) -> Handler { return aluRmImm<op, 1, kRmRegister>; }),
         byReg([](auto op) -> Handler { return aluRmImm<op, 4, kRmRegister>; }),
         byReg([](auto op) -> Handler { return aluRmImm<op, 2, kRmRegister>; })}};
    // 0x83 sign-extends its byte, so an immediate of 0xFF acts as 0xFFFFFFFF, or -1.
    for (const auto& [op, bytes, imm] : {std::tuple{0x80u, true, kIb}, {0x81u, false, kIz}, {0x82u, true, kIb}, {0x83u, false, kIbs}}) {
        // Indexes into group1's size order. Byte operations use 0 for both, so the operand-size
        // prefix does not change them.
        const unsigned size = bytes ? 0 : 1, size16 = bytes ? 0 : 2;
        setGroup(m.one, op, group1[0][size], group1[0][size16], {bytes ? kByte : kWord, true, imm});
        // With mod 3 the decoder prefers these register handlers to the memory ones set above.
        setGroupRegister(m.one, op, group1[1][size], group1[1][size16]);
    }
    for (unsigned n = 0; n < 8; ++n) {
        setRow(m.one, 0x40 + n, incDecReg<false, 4>, incDecReg<false, 2>, {kWord});
        setRow(m.one, 0x48 + n, incDecReg<true, 4>, incDecReg<true, 2>, {kWord});
    }
    const auto test = [](auto size, auto form) -> Handler { return testRmR<size, form>; };
    setFormRow(m.one, 0x84, test, {kByte});
    setFormRow(m.one, 0x85, test, {kWord});
    setRow(m.one, 0xA8, testAccImm<1>, {kByte, false, kIb});
    setRow(m.one, 0xA9, testAccImm<4>, testAccImm<2>, {kWord, false, kIz});
    setRow(m.one, 0xFE, group5<1>, {kByte, true});
    // INC, CALL, JMP and PUSH share this row, so the handler picks by reg at run time. runBlock
    // compares eip after each instruction, so a taken CALL or JMP leaves the block.
    setRow(m.one, 0xFF, group5<4>, group5<2>, {kWord, true});
}

}  // namespace mh::x86
