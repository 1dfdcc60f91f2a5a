// Flag instructions, no-operations and hints, CPUID, RDTSC, XGETBV, and the traps that end
// mod code (INT3, INT, UD2).
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

void nop(Cpu&, const Insn&) {}
void cmc(Cpu& c, const Insn&) { c.cf ^= 1; }
void clc(Cpu& c, const Insn&) { c.cf = 0; }
void stc(Cpu& c, const Insn&) { c.cf = 1; }
void cld(Cpu& c, const Insn&) { c.df = 0; }
void std_(Cpu& c, const Insn&) { c.df = 1; }
void int3(Cpu&, const Insn& i) { fail(i, "int3 (breakpoint in mod code)"); }
void intN(Cpu&, const Insn& i) { fail(i, "int"); }
void ud2(Cpu&, const Insn& i) { fail(i, "ud2"); }

// 0F 01: only XGETBV (D0), which reports the x87 and SSE state as enabled.
void group7(Cpu& c, const Insn& i) {
    if (fetch8(c) != 0xD0) fail(i, "0F 01");
    c.eax = 7;
    c.edx = 0;
}

void rdtsc(Cpu& c, const Insn&) {
    const u64 t = c.steps * 4;
    c.eax = static_cast<u32>(t);
    c.edx = static_cast<u32>(t >> 32);
}

// Leaf 1 promises FPU, TSC, CX8, CMOV, SSE and SSE2; MMX and FXSR stay clear, so code that
// picks its path by CPUID never takes instructions the machine lacks.
void cpuid(Cpu& c, const Insn&) {
    switch (c.eax) {
    case 0:
        c.eax = 1;
        c.ebx = 0x756E6547;   // "Genu"
        c.edx = 0x49656E69;   // "ineI"
        c.ecx = 0x6C65746E;   // "ntel"
        return;
    case 1:
        c.eax = 0x000306A9;
        c.ebx = 0;
        c.ecx = 0;
        c.edx = 0x06008111;
        return;
    default: c.eax = c.ebx = c.ecx = c.edx = 0;
    }
}

}  // namespace

void addSystem(OpMaps& m) {
    setRow(m.one, 0x90, nop);
    setRow(m.one, 0x9B, nop);
    setRow(m.one, 0xF5, cmc);
    setRow(m.one, 0xF8, clc);
    setRow(m.one, 0xF9, stc);
    setRow(m.one, 0xFC, cld);
    setRow(m.one, 0xFD, std_);
    setRow(m.one, 0xCC, int3);
    setRow(m.one, 0xCD, intN, {kDword, false, kIb});
    setRow(m.two, 0x0B, ud2);
    setRow(m.two, 0x01, group7);
    endBlocks(m.two, {0x01});   // reads its third byte
    setRow(m.two, 0x18, nop, {kWord, true});
    setRow(m.two, 0x1F, nop, {kWord, true});
    setRow(m.two, 0x31, rdtsc);
    setRow(m.two, 0xA2, cpuid);
}

}  // namespace mh::x86
