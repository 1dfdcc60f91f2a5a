// Jcc, JMP, CALL, RET, JECXZ, ENTER and LEAVE: always 32-bit displacements and stack slots.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

template <unsigned Cc>
void jcc(Cpu& c, const Insn& i) {
    if (c.condition(Cc)) c.eip += i.imm;
}
void jmp(Cpu& c, const Insn& i) { c.eip += i.imm; }
void jecxz(Cpu& c, const Insn& i) {
    if (c.ecx == 0) c.eip += i.imm;
}
void callRel(Cpu& c, const Insn& i) {
    push(c, c.eip);
    c.eip += i.imm;
}
void ret(Cpu& c, const Insn& i) {
    c.eip = pop(c);
    c.esp += i.imm;
}
// ENTER imm16, imm8: the nesting level is read and ignored.
void enter(Cpu& c, const Insn& i) {
    fetch8(c);
    push(c, c.ebp);
    c.ebp = c.esp;
    c.esp -= i.imm;
}
void leave(Cpu& c, const Insn&) {
    c.esp = c.ebp;
    c.ebp = pop(c);
}

}  // namespace

void addBranches(OpMaps& m) {
    const auto jccs = byCondition([](auto cc) -> Handler { return jcc<cc>; });
    for (unsigned cc = 0; cc < 16; ++cc) {
        setRow(m.one, 0x70 + cc, jccs[cc], {kDword, false, kIbs});
        setRow(m.two, 0x80 + cc, jccs[cc], {kDword, false, kId});
    }
    setRow(m.one, 0xEB, jmp, {kDword, false, kIbs});
    setRow(m.one, 0xE9, jmp, {kDword, false, kId});
    setRow(m.one, 0xE3, jecxz, {kDword, false, kIbs});
    setRow(m.one, 0xE8, callRel, {kDword, false, kId});
    setRow(m.one, 0xC2, ret, {kDword, false, kIw});
    setRow(m.one, 0xC3, ret, {kDword});
    setRow(m.one, 0xC8, enter, {kDword, false, kIw});
    setRow(m.one, 0xC9, leave, {kDword});
    endBlocks(m.one, {0xEB, 0xE9, 0xE8, 0xC2, 0xC3, 0xC8});   // ENTER reads its level byte
}

}  // namespace mh::x86
